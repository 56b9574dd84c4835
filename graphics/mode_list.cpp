/*
 * Prints the graphics modes through the mode walk, then holds the list on the screen until a key
 * is pressed or the time is up.
 */
#include "graphics/mode_list.h"

#include "firmware/console.h"
#include "firmware/log.h"
#include "firmware/system.h"
#include "graphics/key_wait.h"
#include "graphics/mode_walk.h"
#include "graphics/screen_description.h"

constexpr uint64_t reading_time_microseconds = 10'000'000;

static const char* format_word(EFI_GRAPHICS_PIXEL_FORMAT format) {
    switch (format) {
    case PixelRedGreenBlueReserved8BitPerColor:
        return "rgb";
    case PixelBlueGreenRedReserved8BitPerColor:
        return "bgr";
    // A bit-mask format has no word of its own; print_mode_line prints its depth in that place.
    case PixelBitMask:
        return "";
    case PixelBltOnly:
        return "blt";
    }
    return "xxx";
}

// The resolution reads as the option that would ask for it. "%.0hhu" prints nothing for 0.
static bool print_mode_line(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info, uint32_t mode,
                            uint64_t current_mode) {
    // The depth stays 0 for the other formats, so a line ends in either a word or a number:
    // "800x600-rgb", or "800x600-16" for 16-bit masks.
    const uint8_t depth = info.PixelFormat == PixelBitMask
                              ? mode_bits_per_pixel(info.PixelFormat, info.PixelInformation)
                              : 0;
    log_message("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", mode,
                mode == current_mode ? '*' : ' ', is_usable_mode(info) ? ' ' : '-',
                info.HorizontalResolution, info.VerticalResolution, format_word(info.PixelFormat),
                depth);
    // Accepting nothing makes the walk go through to the last mode.
    return false;
}

void list_graphics_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* output) {
    // MaxMode is a count, so the highest mode number is one less.
    log_message("Available graphics modes are 0-%u\n", output->Mode->MaxMode - 1);
    console_write_utf8("  * = current mode\n  - = unusable mode\n");
    for_each_gop_mode(output, print_mode_line, output->Mode->Mode);
    console_write_utf8("\nPress any key to continue (or wait 10 seconds)\n");

    EFI_INPUT_KEY key = {};
    const EFI_STATUS status = wait_key_or_timeout(reading_time_microseconds, key);
    // After a timeout the reader has had the ten seconds. Other failures, such as EFI_UNSUPPORTED
    // without a console input, can come at once, so the stall supplies the time.
    if (status != EFI_SUCCESS && status != EFI_TIMEOUT) {
        log_message(LOG_ERROR "Unable to read key, continuing in 10 seconds\n");
        boot_services()->Stall(reading_time_microseconds);
    }
}
