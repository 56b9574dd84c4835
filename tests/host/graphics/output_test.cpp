/*
 * Checks which display and mode configure_graphics_output settles on, and what the mode list
 * prints. A test adds simulated displays; configure() parses a request, runs the routine and
 * returns the width of the described screen, by which displays are told apart. A requested number
 * or size that can't be had leaves the current mode in place. The list waits for a key or ten
 * seconds before it goes on.
 */
#include "graphics/output.h"

#include "options/graphics_request.h"
#include "tests/host/support.h"

namespace {

constexpr int32_t rgb = 0;
constexpr int32_t bgr = 1;
constexpr int32_t masked = 2;
constexpr int32_t blt = 3;
// 5 + 6 + 5 mask bits, which the list shows as a depth of 16.
constexpr EFI_PIXEL_BITMASK masks_565 = {0xF800, 0x07E0, 0x001F, 0};

// Gives the width of the screen that was described, or 0.
uint16_t configure(const char* request, EFI_STATUS expected = EFI_SUCCESS) {
    parse_efifb_options(request);
    screen_table screen = {};
    EXPECT_EQ(configure_graphics_output(screen), expected);
    // QueryMode returns its information in pool memory that the caller must free, so nothing may
    // remain, however the call ends.
    EXPECT_THAT(sim.allocations, IsEmpty());
    return screen.screen_width;
}

TEST(GraphicsOutput, AConsoleGoesFirstAndThenTheFirstWithAFramebuffer) {
    EXPECT_EQ(configure("", EFI_NOT_FOUND), 0);
    // The current mode is the one without a framebuffer. The other has one, but without a request
    // the mode isn't switched, so this display doesn't qualify.
    sim_add_display({mode_of(1, 1, blt), mode_of(1, 1, rgb)}, 0, true);
    EXPECT_EQ(configure("", EFI_NOT_FOUND), 0);
    sim_add_display({mode_of(2, 2, rgb)}, 0);
    sim_add_display({mode_of(3, 3, rgb)}, 0);
    EXPECT_EQ(configure(""), 2);
    // Added later, yet it beats the display of width 2 because it is a console; the next one loses
    // by order.
    sim_add_display({mode_of(4, 4, rgb)}, 0, true);
    sim_add_display({mode_of(5, 5, rgb)}, 0, true);
    EXPECT_EQ(configure(""), 4);
}

TEST(GraphicsOutput, TheRequestChoosesTheMode) {
    const std::vector<sim_mode> modes = {
        mode_of(640, 480, rgb),    mode_of(800, 600, masked, masks_565),
        mode_of(640, 480, bgr),    mode_of(800, 600, bgr),
        mode_of(600, 800, rgb),    mode_of(2000, 2000, blt),
        mode_of(65536, 65537, rgb)};
    constexpr uint32_t current = 2;
    // A size takes the first match unless the current mode fits already, so 800x600 gives mode 1,
    // while adding -32 rules that out and gives mode 3. In 32 bits the area of the last mode,
    // 65536 x 65537, is only 65536, less than the 480000 of mode 3, which auto has to choose.
    const struct {
        const char* name;
        const char* failing_call;
        uint32_t mode;
        std::string console;
    } cases[] = {
        {"", "", current, ""},
        {"mode=4", "", 4, ""},
        {"mode=2", "QueryMode", current, ""},
        {"mode=7", "", current, error_line("Requested mode is invalid")},
        {"mode=5", "", current, error_line("Invalid PixelFormat")},
        {"mode=4", "QueryMode", current, error_line("Couldn't get mode information")},
        {"mode=4", "SetMode", current, error_line("Failed to set requested mode")},
        {"640x480", "", current, ""},
        {"640x480-rgb", "", 0, ""},
        {"800x600", "", 1, ""},
        {"800x600-32", "", 3, ""},
        {"800x600-24", "", current, ""},
        {"800x480", "", current, ""},
        {"2000x2000", "", current, ""},
        {"auto", "", 3, ""},
        {"auto", "QueryMode", 0, ""},
    };
    for_each_case(cases, [&](const auto& c) {
        const sim_display& display = sim_add_display(modes, current);
        sim_fail(c.failing_call, EFI_DEVICE_ERROR);
        EXPECT_EQ(configure(c.name), modes[c.mode].HorizontalResolution);
        // Modes 0 and 2 are both 640 wide, so the width alone wouldn't tell them apart.
        EXPECT_EQ(display.state.Mode, c.mode);
        EXPECT_EQ(sim_console(), c.console);
        // The mode that is already current must not be set again.
        EXPECT_THAT(sim_calls_to("SetMode"), testing::Not(testing::Contains(numbers{current})));
    });
}

const std::string prompt = "\nPress any key to continue (or wait 10 seconds)\n";

TEST(ModeList, ShowsEachModeThatCanBeQueried) {
    sim_add_display({mode_of(640, 480, bgr), mode_of(1, 1, rgb), mode_of(1024, 768, rgb),
                     mode_of(800, 600, masked, masks_565), mode_of(8, 6, masked),
                     mode_of(4, 3, blt), mode_of(2, 1, 4), mode_of(1, 2, -1)},
                    2);
    // The second query is for mode 1, which is therefore missing from the list.
    sim_fail("QueryMode", EFI_DEVICE_ERROR, 2);
    EXPECT_EQ(configure("list"), 1024);
    EXPECT_EQ(sim_console(), "Available graphics modes are 0-7\n"
                             "  * = current mode\n"
                             "  - = unusable mode\n"
                             "Mode   0   : Resolution 640x480-bgr\n"
                             "Mode   2 * : Resolution 1024x768-rgb\n"
                             "Mode   3   : Resolution 800x600-16\n"
                             "Mode   4   : Resolution 8x6-\n"
                             "Mode   5  -: Resolution 4x3-blt\n"
                             "Mode   6  -: Resolution 2x1-xxx\n"
                             "Mode   7   : Resolution 1x2-xxx\n" +
                                 prompt);
}

TEST(ModeList, EndsOnAKeyOrAfterTenSeconds) {
    for (const bool key : {true, false}) {
        sim_reset();
        sim_add_display({mode_of(1, 1, rgb)}, 0);
        sim.key_pressed = key;
        configure("list");
        // The timer counts in units of 100 ns, so this is ten seconds.
        EXPECT_THAT(sim_calls_to("SetTimer"), ElementsAre(numbers{TimerRelative, 100'000'000}));
        EXPECT_EQ(sim_calls_to("ReadKeyStroke").size(), key ? 1 : 0);
        EXPECT_THAT(sim_console(), testing::EndsWith(prompt));
    }
}

TEST(ModeList, PausesWhenNoKeyCanBeRead) {
    const struct {
        std::string name;
    } cases[] = {{"no input"}, {"CreateEvent"}, {"SetTimer"}, {"WaitForEvent"}, {"ReadKeyStroke"}};
    for_each_case(cases, [](const auto& c) {
        sim_add_display({mode_of(1, 1, rgb)}, 0);
        // With a key waiting the routine gets as far as ReadKeyStroke, so a failure there is
        // reached too.
        sim.key_pressed = true;
        sim_fail(c.name, EFI_DEVICE_ERROR);
        // Not a firmware call but a system without console input.
        if (c.name == "no input")
            sim.system_table.ConIn = nullptr;
        configure("list");
        EXPECT_THAT(
            sim_console(),
            testing::EndsWith(prompt + error_line("Unable to read key, continuing in 10 seconds")));
        // Stall counts in microseconds, so the pause is again ten seconds.
        EXPECT_THAT(sim_calls_to("Stall"), ElementsAre(numbers{10'000'000}));
    });
}

} // namespace
