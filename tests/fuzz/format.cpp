// The formatter against the C library's snprintf, and alone on formats that only it must survive.

#include "firmware/format.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "firmware/unicode.h"
#include "tests/sim/firmware.h"

#pragma clang diagnostic ignored "-Wformat-security"

namespace {

// What the comparisons have in common. A negative width means left alignment, and a negative
// precision means none, as C has it for "*" arguments.
struct field {
    std::string start; // Literal text, then the conversion up to its precision.
    int width;
    int precision;
    bool is_alternate;
    size_t buffer_size;
};

} // namespace

static field take_field(FuzzedDataProvider& input) {
    field made = {input.ConsumeBool() ? "a%%b%" : "%", input.ConsumeIntegralInRange(-70, 70),
                  input.ConsumeIntegralInRange(-2, 70), false,
                  input.ConsumeIntegralInRange<size_t>(0, 100)};
    // The same flag may come up more than once, which is valid in C.
    for (int flags = input.ConsumeIntegralInRange(0, 4); flags > 0; flags--)
        made.start += input.PickValueInArray({'-', '0', '+', ' ', '#'});
    made.is_alternate = made.start.find('#') != std::string::npos;
    return made;
}

// Once with the width and the precision as arguments, and once with both written out.
template <typename ours, typename theirs>
static void compare(const field& made, const std::string& letters, ours value, theirs same_value) {
    const std::string starred = made.start + "*.*" + letters + "!";
    // With start "%0", width -7, precision -1 and letters "d", the two formats are "%0*.*d!" and
    // "%0-7d!". The minus sign becomes a flag. A width of 0 is left out, since a written 0 would
    // be read as a flag as well.
    const std::string written = made.start + (made.width != 0 ? std::to_string(made.width) : "") +
                                (made.precision >= 0 ? "." + std::to_string(made.precision) : "") +
                                letters + "!";
    // The buffers start out alike and are compared in full, so a stray write behind the terminator
    // shows up too.
    std::vector<char> expected(made.buffer_size, '?');
    std::vector<char> first = expected;
    std::vector<char> second = expected;

    const size_t size = made.buffer_size;
    const int length = std::snprintf(expected.data(), size, starred.c_str(), made.width,
                                     made.precision, same_value);
    if (format_text(first.data(), size, starred.c_str(), made.width, made.precision, value) !=
            length ||
        format_text(second.data(), size, written.c_str(), value) != length || first != expected ||
        second != expected)
        sim_violation("the C library disagrees about " + written);
}

static void compare_integer(const field& made, FuzzedDataProvider& input) {
    const std::string modifier = input.PickValueInArray({"", "h", "hh", "l", "ll"});
    const char letter = input.PickValueInArray({'d', 'i', 'u', 'o', 'x', 'X'});
    // The random shift makes small numbers turn up as readily as huge ones.
    uint64_t value = input.ConsumeIntegral<uint64_t>() >> input.ConsumeIntegralInRange(0, 63);
    // Setting the lowest bit, rather than testing for zero, also covers "h" and "hh": 0x100 would
    // become zero once narrowed to a byte.
    if (made.is_alternate && (letter == 'x' || letter == 'X'))
        value |= 1; // Ours puts "0x" before a zero too.

    // The long forms take all 64 bits. The others are passed as an int, which "h" and "hh" leave
    // to the formatter to narrow.
    if (modifier.starts_with('l'))
        compare(made, modifier + letter, value, value);
    else
        compare(made, modifier + letter, static_cast<int>(value), static_cast<int>(value));
}

static void compare_utf16(field made, FuzzedDataProvider& input) {
    std::u16string units;
    std::wstring characters;
    while (input.remaining_bytes() > 0 && characters.size() < 20) {
        const char32_t code = input.ConsumeIntegralInRange<uint32_t>(1, last_character) >>
                              input.ConsumeIntegralInRange(0, 14);
        // A zero would end both strings early, and a surrogate is no character by itself.
        if (code == 0 || is_surrogate(code))
            continue;
        characters += static_cast<wchar_t>(code);
        // Characters from 0x10000 on take two units: 0x1F600 gives 0xD7C0 + 0x7D = 0xD83D and
        // 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000)
            units += static_cast<char16_t>(0xD7C0 + (code >> 10));
        units += static_cast<char16_t>(code >= 0x10000 ? 0xDC00 + (code & 0x3FF) : code);
    }
    // Twenty characters of up to four bytes, with "a%b", "!" and the terminator, need at most 85
    // bytes, and a width of 70 needs fewer.
    made.buffer_size = 100; // Where the buffer ends, ours alone keeps characters whole.
    compare(made, "ls", units.c_str(), characters.c_str());
}

// Each argument serves as a number, a string and UTF-16 text alike.
static void survive_any_format(size_t buffer_size, FuzzedDataProvider& input) {
    const std::string format = input.ConsumeRandomLengthString(12);
    // Three zero bytes end the text as UTF-16 too: after an odd number of bytes, the first one
    // completes a unit and the other two form the terminator.
    const bytes text = input.ConsumeRemainingBytes<uint8_t>() + bytes(3);
    const uint8_t* any = text.data();

    std::vector<char> buffer(buffer_size, '?');
    // Well-formed conversions in twelve characters ask for at most eight arguments, as "%*d" four
    // times over does.
    format_text(buffer.data(), buffer_size, format.c_str(), any, any, any, any, any, any, any, any);
    if (buffer_size != 0 && !std::memchr(buffer.data(), 0, buffer_size))
        sim_violation("the buffer is not terminated");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // snprintf converts "%ls" by the locale, so it must be UTF-8 for the results to be comparable.
    // Done once per process.
    static const bool has_utf8 = std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!has_utf8)
        sim_violation("the C library has no UTF-8 locale");

    FuzzedDataProvider input(data, size);
    const field made = take_field(input);
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
        compare_integer(made, input);
        break;
    case 1: {
        // A zero byte may come up as well; the comparison of whole buffers sees what follows it.
        const int byte = input.ConsumeIntegral<int>();
        compare(made, "c", byte, byte);
        break;
    }
    case 2: {
        const std::string text = input.ConsumeRemainingBytesAsString();
        compare(made, "s", text.c_str(), text.c_str());
        break;
    }
    case 3:
        compare_utf16(made, input);
        break;
    default:
        survive_any_format(made.buffer_size, input);
    }
    return 0;
}
