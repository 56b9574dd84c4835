/*
 * Fills a screen table from a simulated graphics mode and checks it byte by byte, by layout and
 * for values too wide for their fields. The tests go through describe, which sets the scan line
 * length and runs the conversion.
 */
#include "graphics/screen_description.h"

#include "tests/host/support.h"

namespace {

// The mode is taken by value so that the scan line length can be set without changing the caller's
// copy. The framebuffer size is passed as 0, so the expected sizes have to come from line bytes
// times height.
screen_table describe(sim_mode info, uint32_t scan_line, uint64_t base = 2_GiB) {
    info.PixelsPerScanLine = scan_line;
    screen_table screen = {};
    fill_screen_table(screen, {1, 0, &info, sizeof info, base, 0});
    return screen;
}

TEST(ScreenDescription, EveryByte) {
    // The eight bytes of the base all differ, so swapped halves would show: the low half is
    // expected at offset 24, the high half at 58.
    const screen_table screen = describe(mode_of(1900, 768, 0), 1920, 0x1122334455667788);
    const bytes expected =
        bytes(15) + bytes{0x70, 0, 0} +
        bytes{/*1900*/ 0x6C, 0x07, /*768*/ 0x00, 0x03, 32, 0} + bytes{0x88, 0x77, 0x66, 0x55} +
        bytes{/*7680 * 768*/ 0x00, 0x00, 0x5A, 0x00} + bytes(4) + bytes{/*7680*/ 0x00, 0x1E} +
        bytes{8, 0, 8, 8, 8, 16, 8, 24} + bytes(4) + bytes{1, 0, 0, 0} + bytes{3, 0, 0, 0} +
        bytes{0x44, 0x33, 0x22, 0x11} + bytes(2);
    EXPECT_EQ(bytes_at(address_of(&screen), sizeof screen), expected);
}

TEST(ScreenDescription, PixelLayouts) {
    const struct {
        const char* name;
        sim_mode mode;
        bytes bits_and_shifts;
        uint16_t depth, line_bytes, bits_per_pixel;
    } cases[] = {
        {"BGR", mode_of(800, 2, 1), {8, 16, 8, 8, 8, 0, 8, 24}, 32, 3200, 32},
        {"unknown is BGR", mode_of(800, 2, -1), {8, 16, 8, 8, 8, 0, 8, 24}, 32, 3200, 32},
        {"565",
         mode_of(800, 2, 2, {0xF800, 0x07E0, 0x001F, 0}),
         {5, 11, 6, 5, 5, 0, 0, 0},
         16,
         1600,
         16},
        {"a hole between the masks",
         mode_of(800, 2, 2, {0xFF000000, 0xFF00, 0xFF, 0}),
         {8, 24, 8, 8, 8, 0, 0, 0},
         24,
         2400,
         32},
        {"a hole in a mask",
         mode_of(800, 2, 2, {0x00F0F000, 0, 0, 0x80000000}),
         {12, 12, 0, 0, 0, 0, 1, 31},
         13,
         1300,
         20},
        {"no masks", mode_of(800, 2, 2), bytes(8), 0, 0, 0},
    };
    for_each_case(cases, [](const auto& c) {
        const screen_table screen = describe(c.mode, 800);
        // Offset 38 starts four pairs of bit count and shift. Mask 0x00F0F000 gives 12 bits at
        // shift 12, its hole included.
        EXPECT_EQ(bytes_at(address_of(&screen) + 38, 8), c.bits_and_shifts);
        EXPECT_THAT((numbers{screen.screen_depth, screen.line_bytes, screen.feature_bits}),
                    ElementsAre(c.depth, c.line_bytes, 1));
        // The depth adds up the bit counts, 12 + 1 = 13 for the hole in a mask, while this result
        // spans the lowest to the highest bit, 12 to 31, hence 20.
        EXPECT_EQ(mode_bits_per_pixel(c.mode.PixelFormat, c.mode.PixelInformation),
                  c.bits_per_pixel);
    });
}

TEST(ScreenDescription, LargeValuesKeepTheirLow16Bits) {
    // 0x7FFF pixels of 4 bytes make 0x1FFFC, stored as 0xFFFC. fb_bytes multiplies the values
    // already cut, and UL keeps that product from overflowing int.
    const screen_table screen = describe(mode_of(0x10001, 0x1FFFF, 0), 0x7FFF);
    EXPECT_THAT(
        (numbers{screen.screen_width, screen.screen_height, screen.line_bytes, screen.fb_bytes}),
        ElementsAre(1, 0xFFFF, 0xFFFC, 0xFFFCUL * 0xFFFF));
}

} // namespace
