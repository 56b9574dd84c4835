/*
 * Checks what reaches the firmware console, first for plain UTF-8 text and then for log messages.
 * console_write_utf8 turns text into UTF-16 and hands it over in pieces, which the simulation
 * records in sim.console_writes. log_message filters by the shared log_level, formats the text and
 * returns a length.
 */
#include "firmware/log.h"

#include "firmware/console.h"
#include "tests/host/support.h"

namespace {

TEST(Console, Utf8BecomesUtf16AndBadBytesAreShownAsThemselves) {
    // A byte that can't be decoded becomes one unit of the same value. A line feed gets a carriage
    // return even if one precedes it.
    const struct {
        const char* name;
        const char* text;
        std::u16string units;
    } cases[] = {
        {"line ends", "a\r\n", u"a\r\r\n"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"é€😀"},
        {"overlong", "\xC1\xA9\xE0\x81\x81", u"\xC1\xA9\xE0\x81\x81"},
        {"a surrogate", "\xED\xA0\x80", u"\xED\xA0\x80"},
        {"beyond Unicode", "\xF4\x90\x80\x80", u"\xF4\x90\x80\x80"},
        {"no lead byte", "\x80\xFF", u"\x80\xFF"},
        {"cut short", "\xE2\x82!\xE2", u"\xE2\x82!\xE2"},
    };
    for_each_case(cases, [](const auto& c) {
        console_write_utf8(c.text);
        EXPECT_THAT(sim.console_writes, ElementsAre(c.units));
    });
}

TEST(Console, LongTextIsWrittenInPiecesOfWholeCharacters) {
    // A piece ends once it holds at least 126 units. After 125 letters a line feed or a surrogate
    // pair adds two that must stay together, which makes 127.
    const struct {
        const char* name;
        std::string text;
        numbers lengths;
    } cases[] = {
        {"empty", "", {}},
        {"plain", std::string(300, 'a'), {126, 126, 48}},
        {"a line feed at the edge", std::string(125, 'a') + "\nb", {127, 1}},
        {"a pair at the edge", std::string(125, 'a') + "😀b", {127, 1}},
    };
    for_each_case(cases, [](const auto& c) {
        console_write_utf8(c.text.c_str());
        numbers lengths;
        for (const std::u16string& write : sim.console_writes)
            lengths.push_back(write.size());
        EXPECT_EQ(lengths, c.lengths);
    });
}

TEST(Log, TheLevelDecidesWhatIsShown) {
    const struct {
        const char* name;
        int level;
        const char* format;
        const char* shown;
        // Counts the level word but not the stub's own prefix: "WARNING: 7" gives 10. A hidden
        // message gives 0.
        int result;
    } cases[] = {
        {"info is hidden by default", 0, LOG_INFO "%d", "", 0},
        {"a warning is not", 0, LOG_WARNING "%d", "EFI stub: WARNING: 7", 10},
        {"info when debugging", 10, LOG_INFO "%d", "EFI stub: 7", 1},
        {"quiet hides a warning", 4, LOG_WARNING "%d", "", 0},
        {"but no error", 4, LOG_ERROR "%d", "EFI stub: ERROR: 7", 8},
        {"no prefix", 4, "%d", "7", 1},
        {"a continuation", 4, "\001c%d", "7", 1},
        {"no such level", 4, "\0018%d", "\00187", 3},
    };
    for_each_case(cases, [](const auto& c) {
        // 0 leaves the default level in place.
        if (c.level != 0)
            log_level = c.level;
        EXPECT_EQ(log_message(c.format, 7), c.result);
        EXPECT_EQ(sim_console(), c.shown);
    });
}

TEST(Log, AMessageIsCutAfter255Bytes) {
    const std::string longest(255, 'a');
    EXPECT_EQ(log_message("%s", longest.c_str()), 255);
    // The cut text is still shown, without the b, and the notice follows it.
    EXPECT_EQ(log_message("%sb", longest.c_str()), -1);
    EXPECT_EQ(sim_console(), longest + longest + "[Message truncated]\n");
}

} // namespace
