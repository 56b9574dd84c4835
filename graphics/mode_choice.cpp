/*
 * Turns graphics_request into a mode number, without setting the mode. A requested number is
 * checked by a single query, while a resolution or "auto" walks all modes with a predicate. The
 * walk's integer context carries the fallback mode in the first case and the address of the best
 * mode so far in the second.
 */
#include "graphics/mode_choice.h"

#include "firmware/address.h"
#include "firmware/log.h"
#include "firmware/system.h"
#include "graphics/mode_list.h"
#include "graphics/mode_walk.h"
#include "graphics/screen_description.h"
#include "options/graphics_request.h"

namespace {

struct largest_mode {
    uint32_t mode_number;
    uint32_t area;
    uint8_t depth;
};

} // namespace

static bool can_set_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output, uint32_t mode) {
    if (mode >= output->Mode->MaxMode) {
        log_message(LOG_ERROR "Requested mode is invalid\n");
        return false;
    }

    // QueryMode allocates this block; the cleanup frees it on each return below.
    [[gnu::cleanup(release_pool_ref)]] EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    size_t size = 0;
    if (output->QueryMode(output, mode, &size, &info) != EFI_SUCCESS) {
        log_message(LOG_ERROR "Couldn't get mode information\n");
        return false;
    }
    if (!is_usable_mode(*info)) {
        log_message(LOG_ERROR "Invalid PixelFormat\n");
        return false;
    }
    return true;
}

static bool mode_matches_request(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info,
                                 uint32_t /*mode*/, uint64_t /*context*/) {
    const graphics_request_record& wanted = graphics_request;
    // A negative pixel_format and a bits_per_pixel of 0 match anything. A request for 1024x768
    // with 32 bits accepts both the rgb and the bgr format.
    return is_usable_mode(info) && info.HorizontalResolution == wanted.mode_or_width &&
           info.VerticalResolution == wanted.height &&
           (wanted.pixel_format < 0 || wanted.pixel_format == info.PixelFormat) &&
           (wanted.bits_per_pixel == 0 ||
            wanted.bits_per_pixel == mode_bits_per_pixel(info.PixelFormat, info.PixelInformation));
}

static bool track_largest_mode(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info, uint32_t mode,
                               uint64_t context) {
    largest_mode& largest = *pointer_to<largest_mode>(context);
    const uint32_t area = info.HorizontalResolution * info.VerticalResolution;
    const uint8_t depth = mode_bits_per_pixel(info.PixelFormat, info.PixelInformation);
    // Area decides first: 1920x1080 with 2073600 pixels beats 1600x1200 with 1920000. Depth breaks
    // a tie, and on a full tie the lower mode number stays.
    const bool is_larger = area > largest.area || (area == largest.area && depth > largest.depth);
    if (is_usable_mode(info) && is_larger)
        largest = {mode, area, depth};
    // Accepting a mode would end the walk, so the result is left in the context instead.
    return false;
}

static uint32_t find_largest_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output) {
    largest_mode largest = {};
    // The return value is of no use here: with nothing accepted, it is the low half of the
    // address.
    for_each_gop_mode(output, track_largest_mode, address_of(&largest));
    return largest.mode_number;
}

uint32_t choose_graphics_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output) {
    const uint32_t current = output->Mode->Mode;
    switch (graphics_request.request_kind) {
    case graphics_request_mode: {
        const uint32_t wanted = graphics_request.mode_or_width;
        // The current mode needs no check, since it is the answer either way.
        return wanted != current && can_set_mode(output, wanted) ? wanted : current;
    }
    case graphics_request_resolution:
        // The current mode is tried first because the walk gives the lowest match, which could
        // mean a needless mode switch.
        if (mode_matches_request(*output->Mode->Info, current, 0))
            return current;
        return for_each_gop_mode(output, mode_matches_request, current);
    case graphics_request_auto:
        return find_largest_mode(output);
    case graphics_request_list:
        list_graphics_modes(output);
        return current;
    default:
        return current;
    }
}
