/*
 * Translates the firmware's description of a mode into the kernel's record. The colour masks,
 * taken from the mode or from a fixed pair, become shifts and widths; the widths add up to the
 * depth, and the line and framebuffer sizes are computed from that. The colours must therefore be
 * described before the sizes.
 */
#include "graphics/screen_description.h"

constexpr uint8_t video_kind_efi_framebuffer = 0x70;
constexpr uint32_t feature_always_set = 1U << 0;
constexpr uint32_t feature_base_above_4_gib = 1U << 1;

constexpr EFI_PIXEL_BITMASK rgb_masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
constexpr EFI_PIXEL_BITMASK bgr_masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

// The width spans the lowest to the highest set bit: 0x00FF0000 gives position 16 and width 32 - 8
// - 16 = 8. Zero is handled apart because the builtins are undefined for it.
static void mask_position_and_width(uint32_t mask, uint8_t& position, uint8_t& width) {
    position = mask == 0 ? 0 : __builtin_ctz(mask);
    width = mask == 0 ? 0 : 32 - __builtin_clz(mask) - position;
}

uint8_t mode_bits_per_pixel(EFI_GRAPHICS_PIXEL_FORMAT format, const EFI_PIXEL_BITMASK& masks) {
    if (format != PixelBitMask)
        return 32;
    uint8_t position = 0;
    uint8_t width = 0;
    // Joining the masks first gives the span of the whole pixel: 0xF800, 0x07E0 and 0x001F join to
    // 0xFFFF, which is 16 bits.
    mask_position_and_width(masks.RedMask | masks.GreenMask | masks.BlueMask | masks.ReservedMask,
                            position, width);
    return width;
}

static const EFI_PIXEL_BITMASK& masks_of(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
    if (info.PixelFormat == PixelBitMask)
        return info.PixelInformation;
    return info.PixelFormat == PixelRedGreenBlueReserved8BitPerColor ? rgb_masks : bgr_masks;
}

static void describe_colours(screen_table& screen, const EFI_PIXEL_BITMASK& masks) {
    mask_position_and_width(masks.RedMask, screen.red_shift, screen.red_bits);
    mask_position_and_width(masks.GreenMask, screen.green_shift, screen.green_bits);
    mask_position_and_width(masks.BlueMask, screen.blue_shift, screen.blue_bits);
    mask_position_and_width(masks.ReservedMask, screen.spare_shift, screen.spare_bits);
    // The spare bits count as well, so the fixed formats come to 4 * 8 = 32.
    screen.screen_depth =
        screen.red_bits + screen.green_bits + screen.blue_bits + screen.spare_bits;
}

void fill_screen_table(screen_table& screen, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode) {
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *mode.Info;
    screen.video_kind = video_kind_efi_framebuffer;
    screen.screen_width = static_cast<uint16_t>(info.HorizontalResolution);
    screen.screen_height = static_cast<uint16_t>(info.VerticalResolution);
    screen.page_count = 1;

    screen.fb_base_low = static_cast<uint32_t>(mode.FrameBufferBase);
    screen.fb_base_high = static_cast<uint32_t>(mode.FrameBufferBase >> 32);
    screen.feature_bits |= feature_always_set;
    if (screen.fb_base_high != 0)
        screen.feature_bits |= feature_base_above_4_gib;

    describe_colours(screen, masks_of(info));
    // A scan line may be longer than the visible width, so the line size follows
    // PixelsPerScanLine: 32 * 1920 / 8 = 7680 bytes, and 8294400 for 1080 lines.
    screen.line_bytes = static_cast<uint16_t>(screen.screen_depth * info.PixelsPerScanLine / 8);
    // Widening first keeps the product unsigned; two 16-bit operands would be promoted to int and
    // could overflow it.
    screen.fb_bytes = uint32_t{screen.line_bytes} * screen.screen_height;
}
