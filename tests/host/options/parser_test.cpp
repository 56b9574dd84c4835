/*
 * Feeds option lines to the parser and checks the global flags, the splitting into tokens and the
 * graphics request. The parser reports through globals, which the first and last tests read after
 * applying a line.
 */
#include "options/parser.h"

#include "firmware/log.h"
#include "options/flags.h"
#include "options/graphics_request.h"
#include "options/tokens.h"
#include "tests/host/support.h"

namespace {

// Puts the log level first and then a word for each flag that is set, in a fixed order, so one
// comparison also catches a flag set by mistake.
std::string settings() {
    return std::to_string(log_level) + (no_random_placement ? " fixed" : "") +
           (skip_initrd ? " noinitrd" : "") + (ignore_soft_reserved ? " soft" : "") +
           (quiesce_pci_at_exit ? " pci" : "") + (skip_virtual_map ? " novamap" : "");
}

TEST(Options, SetTheFlags) {
    // A value after nokaslr or quiet is ignored. Two dashes end the options, but not if they carry
    // a value. For the log level the last word counts. Each efi= decides anew about nosoftreserve,
    // while novamap stays set, and the no_ form wins over its opposite in either order.
    const struct {
        std::string name;
        const char* settings;
    } cases[] = {
        {" \t ", "5"},
        {"  nokaslr=0\tquiet=no noinitrd", "4 fixed noinitrd"},
        {"NOKASLR nokaslrs xquiet efi video", "5"},
        {"quiet -- nokaslr", "4"},
        {"--=x nokaslr", "5 fixed"},
        {"\"nokaslr\" x=\"a quiet\" y=\"b noinitrd", "5 fixed"},
        {"x\xC2\xA0quiet", "4"},
        {"efi=,novamap,x,debug,nosoftreserve", "10 soft novamap"},
        {"efi=novamaps,xdebug efi=\"novamap \"", "5"},
        {"efi=nosoftreserve,novamap efi=x", "5 novamap"},
        {"efi=disable_early_pci_dma efi=debug quiet", "4 pci"},
        {"quiet efi=no_disable_early_pci_dma,disable_early_pci_dma,debug", "10"},
        {std::string(2041, 'x') + " quietly", "4"},
    };
    for_each_case(cases, [](const auto& c) {
        // The last case has 2049 characters and is cut to 2047, which turns quietly into quiet.
        // The line itself must stay as it was, so the parser has to work on a copy.
        const std::string line = c.name;
        EXPECT_EQ(apply_stub_options(line.c_str()), EFI_SUCCESS);
        EXPECT_EQ(settings(), c.settings);
        EXPECT_EQ(line, c.name);
    });
    EXPECT_EQ(apply_stub_options(nullptr), EFI_SUCCESS);
}

TEST(Options, TokensLoseOnlyTheQuotesAroundThem) {
    const struct {
        const char* name;
        const char *token, *value, *rest;
    } cases[] = {
        {"a=b=c  d", "a", "b=c", "d"},
        {"=a=b", "=a", "b", ""},
        {"a= b", "a", "", "b"},
        {R"(a="b c" d)", "a", "b c", "d"},
        {R"("a=b c" d)", "a", "b c", "d"},
        {R"(a=b"c d" e)", "a", R"(b"c d")", "e"},
        {R"(a="b c)", "a", "b c", ""},
        {R"(a=")", "a", "", ""},
        {R"("" a)", "", nullptr, "a"},
        {R"(")", "", nullptr, ""},
    };
    for_each_case(cases, [](const auto& c) {
        // The text is split in place, so it must be writable and outlive the pointers into it. A
        // missing value is null, an empty one is not.
        std::string text = c.name;
        char* token = nullptr;
        char* value = nullptr;
        EXPECT_STREQ(take_next_param(text.data(), token, value), c.rest);
        EXPECT_STREQ(token, c.token);
        EXPECT_STREQ(value, c.value);
    });
}

TEST(Options, TheGraphicsRequest) {
    const struct {
        const char* name;
        // Later requests overwrite only what they set: mode=010 is octal 8 and keeps height 4 and
        // format 1 from the earlier 3x4-bgr. In a resolution 0x10 means 0 by 10, and a depth of
        // 288 keeps its low 8 bits, 32. Malformed items change nothing.
        std::vector<int64_t> kind_width_height_format_depth;
    } cases[] = {
        {"video=efifb: video=other:auto video=efifb", {0, 0, 0, 0, 0}},
        {"video=efifb:mode=0x10", {1, 16, 0, 0, 0}},
        {"video=efifb:auto,mode=", {1, 0, 0, 0, 0}},
        {"video=efifb:1024x768", {2, 1024, 768, -1, 0}},
        {"video=efifb:0x10-288", {2, 0, 10, -1, 32}},
        {"video=efifb:1x2-16,3x4-rgb", {2, 3, 4, 0, 0}},
        {"video=efifb:3x4-bgr video=efifb:mode=010", {1, 8, 4, 1, 0}},
        {"video=efifb:mode=3,,junk,auto", {3, 3, 0, 0, 0}},
        {"video=efifb:list,", {4, 0, 0, 0, 0}},
        {"video=efifb:mode=12abc,1X2,1x,1x2-,1x2-rgb32,x2,AUTO,lists", {0, 0, 0, 0, 0}},
    };
    for_each_case(cases, [](const auto& c) {
        apply_stub_options(c.name);
        const graphics_request_record& request = graphics_request;
        EXPECT_THAT(c.kind_width_height_format_depth,
                    ElementsAre(request.request_kind, request.mode_or_width, request.height,
                                request.pixel_format, request.bits_per_pixel));
    });
}

} // namespace
