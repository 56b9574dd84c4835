// What the kernel needs in order to go on drawing into the firmware's framebuffer.
#pragma once

#include "firmware/efi.h"

// Read by the kernel: the layout is fixed. A value too large for its field keeps its low bits.
struct [[gnu::packed]] screen_table {
    uint8_t reserved_0[15];
    uint8_t video_kind;
    uint8_t reserved_16[2];
    uint16_t screen_width;
    uint16_t screen_height;
    uint16_t screen_depth;
    uint32_t fb_base_low;
    uint32_t fb_bytes;
    uint8_t reserved_32[4];
    uint16_t line_bytes;
    uint8_t red_bits, red_shift;
    uint8_t green_bits, green_shift;
    uint8_t blue_bits, blue_shift;
    uint8_t spare_bits, spare_shift;
    uint8_t reserved_46[4];
    uint16_t page_count;
    uint8_t reserved_52[2];
    uint32_t feature_bits;
    uint32_t fb_base_high;
    uint8_t reserved_62[2];
};
static_assert(sizeof(screen_table) == 64 && offsetof(screen_table, line_bytes) == 36 &&
              offsetof(screen_table, feature_bits) == 54);

// Describes the output's current mode in a record that its owner has zeroed.
void fill_screen_table(screen_table& screen, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode);

// For a bit-mask format, the span of the four masks together, holes included. Otherwise 32.
uint8_t mode_bits_per_pixel(EFI_GRAPHICS_PIXEL_FORMAT format, const EFI_PIXEL_BITMASK& masks);
