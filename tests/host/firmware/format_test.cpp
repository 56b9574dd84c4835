// The fuzzer holds the formatter against the C library. Here are a few of those cases, and all
// the places where the two differ on purpose.

#include "firmware/format.h"

#include "tests/host/support.h"

namespace {

// Without a format attribute, since many of these formats are wrong on purpose.
std::string formatted(const char* format, ...) {
    // The result is built from the returned length, which counts the whole output even if it was
    // cut, so an output must stay shorter than 64 bytes.
    char buffer[64];
    va_list arguments;
    va_start(arguments, format);
    const int length = vformat_text(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return {buffer, static_cast<size_t>(length)};
}

TEST(Format, Integers) {
    EXPECT_EQ(formatted("%05d|%-05d|%08.3d|%+ d|% d|%+5u", -42, 42, -5, 5, 5, 42),
              "-0042|42   |    -005|+5| 5|   42");
    // A zero with precision 0 has no digits, though its sign remains. The hh cut comes first:
    // 0x100 becomes 0 and prints nothing, 0x120 becomes 0x20 and prints 32.
    EXPECT_EQ(formatted("%d|%.0d|%.d|%+.0d|%.0hhu|%.0hhu", 0, 0, 0, 0, 0x100, 0x120), "0|||+||32");
    EXPECT_EQ(formatted("%*d|%.*d|%0*i", -5, 42, -1, 7, 5, 42), "42   |7|00042");
    EXPECT_EQ(formatted("%hd|%hhd|%hx|%x", 0x18000, 0x80, 0x123456, -1),
              "-32768|-128|3456|ffffffff");
    EXPECT_EQ(formatted("%lld|%lu", INT64_MIN, UINT64_MAX),
              "-9223372036854775808|18446744073709551615");
    EXPECT_EQ(formatted("%lo|%#o|%#o|%#.5o", UINT64_MAX, 8, 0, 8),
              "1777777777777777777777|010|0|00010");
    // Zero keeps its 0x here, while the C library prints a bare 0.
    EXPECT_EQ(formatted("%#010x|%#X|%#x|%#.0x", 255, 255, 0, 0), "0x000000ff|0XFF|0x0|");
    EXPECT_EQ(formatted("%p|%#p|%.4p|%.0p", 0x1234UL, 0UL, 0x1234UL, 0UL),
              "0000000000001234|0x0000000000000000|1234|");
}

TEST(Format, BytesAndStrings) {
    // Only a single l selects UTF-16; with ll the argument is a plain character or string.
    EXPECT_EQ(formatted("%05c|%.2s|%05s|%llc|%lls|%%", 0x141, "abc", "abc", 'x', "y"),
              "    A|ab|  abc|x|y|%");
    EXPECT_EQ(formatted("%c", 0), std::string(1, '\0'));
    EXPECT_EQ(formatted("%8s|%.5s|%.6ls", nullptr, nullptr, nullptr), "  (null)||(null)");
}

TEST(Format, Utf16IsWrittenAsWholeCharacters) {
    // Width and precision count UTF-8 bytes: é takes two, so width 5 adds three spaces.
    EXPECT_EQ(formatted("%ls|%5ls|%-3ls|", u"é€😀", u"é", u"é"), "é€😀|   é|é |");
    EXPECT_EQ(formatted("%.1ls|%.2ls|%.3ls|%.4ls", u"éA", u"éA", u"😀", u"😀"), "|é||😀");
    EXPECT_EQ(formatted("%ls|%ls", u"\xD83D!", u"\xDE00!"), "\uFFFD!|\uFFFD!");
    // A high surrogate is written only if four bytes are left, though unpaired it becomes a
    // three-byte U+FFFD. After the A, precision 4 leaves three and precision 5 leaves four.
    EXPECT_EQ(formatted("%.4ls|%.5ls", u"A\xD83D", u"A\xD83D"), "A|A\uFFFD");
    EXPECT_EQ(formatted("%lc|%lc|%lc|%.0lc", 0x12345, 0, 0xD83D, 'A'), "\u2345||\uFFFD|A");
}

TEST(Format, AnUnknownConversionEndsTheOutput) {
    for (const char* format : {"ab%", "ab%zu!", "ab%5%!", "ab%n!", "ab%f!", "ab%hld!", "ab%1$d!"})
        EXPECT_EQ(formatted(format, 1), "ab") << format;
}

TEST(Format, TheBufferIsTerminatedAndTheWholeLengthIsCounted) {
    const struct {
        size_t name; // The buffer's size.
        const char* text;
    } cases[] = {{1, ""}, {3, "12"}, {4, "123"}, {6, "123"}, {7, "123€"}, {8, "123€!"}};
    // The text needs 3 + 3 + 1 bytes. Size 6 leaves five besides the terminating zero, too few for
    // the whole €, so the output ends at 123.
    for_each_case(cases, [](const auto& c) {
        std::vector<char> buffer(c.name, '#');
        EXPECT_EQ(format_text(buffer.data(), buffer.size(), "%d%ls!", 123, utf16_argument(u"€")),
                  7);
        EXPECT_STREQ(buffer.data(), c.text);
        EXPECT_EQ(buffer.back(), '\0');
    });
    EXPECT_EQ(format_text(nullptr, 0, "%2000000000d", 1), 2000000000);
}

} // namespace
