/*
 * Converts UTF-16 load options to UTF-8 and checks where the text ends, where it is cut, what the
 * TPM measures and what a failed allocation leaves behind. The simulated loaded image carries the
 * options into each call.
 */
#include "options/command_line.h"

#include "options/flags.h"
#include "tests/host/support.h"

namespace {

using namespace std::string_literals;

TEST(CommandLine, Conversion) {
    // With 2040 bytes of filler, seven more reach the limit of 2047 and eight exceed it. The line
    // is then cut at the last blank outside quotes. Three characters of 3, 3 and 2 bytes after a
    // blank make 2049 bytes although they are few units. Without a usable blank nothing is left.
    const std::u16string filler(2040, u'a');
    const std::string narrow_filler(2040, 'a');
    const struct {
        const char* name;
        std::u16string options;
        std::string line;
        bool is_cut;
    } cases[] = {
        {"empty", u"", "", false},
        {"unterminated", u"a é€😀", "a é€😀", false},
        {"a NUL ends it", u"a\0b"s, "a", false},
        {"so does a line feed", u"a\nb", "a", false},
        {"lone surrogates", u"\xD83D \xDE00", "\uFFFD \uFFFD", false},
        {"a high surrogate at the very end", u"a\xD83D", "a", false},
        {"or before the terminator", u"a\xD83D\0"s, "a", false},
        {"2047 bytes", filler + u" 123456", narrow_filler + " 123456", false},
        {"2048 bytes", filler + u"\t1234567", narrow_filler, true},
        {"bytes count, not units", filler + u" €€é", narrow_filler, true},
        {"never cut inside quotes", u"x \"" + filler + u" 123456\"", "x", true},
        {"nor at a no-break space", filler + u"\u00A01234567", "", true},
    };
    for_each_case(cases, [](const auto& c) {
        sim_set_options(c.options);
        EXPECT_EQ(load_options_to_utf8(&sim.loaded_image), c.line);
        const std::string cut = error_line("Command line is too long: truncated to " +
                                           std::to_string(c.line.size()) + " bytes");
        EXPECT_EQ(sim_console(), c.is_cut ? cut : "");
    });
}

TEST(CommandLine, EveryRawByteIsMeasuredEvenIfItIsNotConverted) {
    const sim_measurer& tpm = sim_add_tpm();
    // Seven bytes leave half a unit at the end. The text stops at the line feed, but the
    // measurement has to cover all of them.
    const bytes options = {'a', 0, '\n', 0, 'b', 0, 'c'};
    sim_set_raw_options(options);
    EXPECT_STREQ(load_options_to_utf8(&sim.loaded_image), "a");
    ASSERT_EQ(tpm.measurements.size(), 1);
    EXPECT_EQ(tpm.measurements[0].data, options);
}

TEST(CommandLine, AbsentOptionsAreNotMeasured) {
    const struct {
        const char* name;
        const char16_t* options;
        uint32_t size;
    } cases[] = {{"no size", u"a", 0}, {"null with a size", nullptr, 10}};
    for_each_case(cases, [](const auto& c) {
        sim_add_tpm();
        sim.loaded_image.LoadOptions = c.options;
        sim.loaded_image.LoadOptionsSize = c.size;
        EXPECT_STREQ(load_options_to_utf8(&sim.loaded_image), "");
        // A TPM is present, so the single allocation shows that it was not even looked up. The
        // empty line still gets a buffer of its own.
        EXPECT_THAT(call_names(), ElementsAre("AllocatePool"));
    });
}

TEST(CommandLine, LackOfMemorySetsNothing) {
    // A failed first allocation is turned into EFI_OUT_OF_RESOURCES, while a failure in the
    // second, during parsing, passes through. In both cases the caller's pointer and the flags
    // stay as they were.
    const struct {
        const char* name;
        size_t allocation;
        EFI_STATUS status;
    } cases[] = {{"getting command line via LOADED_IMAGE_PROTOCOL", 1, EFI_OUT_OF_RESOURCES},
                 {"Failed to parse EFI load options", 2, EFI_DEVICE_ERROR}};
    for_each_case(cases, [](const auto& c) {
        sim_set_options(u"nokaslr");
        sim_fail("AllocatePool", EFI_DEVICE_ERROR, c.allocation);
        char* line = nullptr;
        EXPECT_EQ(obtain_command_line(&sim.loaded_image, line), c.status);
        EXPECT_EQ(sim_console(), error_line(c.name));
        EXPECT_EQ(line, nullptr);
        EXPECT_FALSE(no_random_placement);
    });
}

} // namespace
