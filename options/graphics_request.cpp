/*
 * Turns the comma list behind "efifb:" into the one global request. An item is tried as a mode
 * number, then as "auto" or "list", and last as a resolution. One that cannot be read to its end
 * leaves the request alone, so what an earlier item asked for stays in force.
 */
#include "options/graphics_request.h"

#include "firmware/characters.h"
#include "firmware/efi.h"
#include "firmware/numbers.h"
#include "options/tokens.h"

graphics_request_record graphics_request;

// A number that is too large for its field keeps its low bits.
template <typename number> static bool take_decimal(const char*& cursor, number& value) {
    if (!is_decimal_digit(*cursor))
        return false;
    value = static_cast<number>(parse_unsigned(cursor, &cursor, 10));
    return true;
}

static bool take_format_or_depth(const char*& cursor, graphics_request_record& request) {
    if (take_word(cursor, "rgb"))
        request.pixel_format = PixelRedGreenBlueReserved8BitPerColor;
    else if (take_word(cursor, "bgr"))
        request.pixel_format = PixelBlueGreenRedReserved8BitPerColor;
    else
        return take_decimal(cursor, request.bits_per_pixel);
    return true;
}

// WIDTHxHEIGHT, perhaps followed by -rgb, -bgr or -DEPTH.
static void parse_resolution(const char* cursor) {
    // Filled apart from the global one, so that "1024x768-abc" cannot leave half a request behind.
    graphics_request_record request = {graphics_request_resolution, 0, 0, any_pixel_format, 0};
    if (!take_decimal(cursor, request.mode_or_width) || !take_word(cursor, "x") ||
        !take_decimal(cursor, request.height))
        return;
    // A digit behind the '-' starts a depth: "1920x1080-32" asks for 32 bits in any pixel format.
    if (take_word(cursor, "-") && !take_format_or_depth(cursor, request))
        return;
    if (at_item_end(cursor))
        graphics_request = request;
}

static void parse_mode_number(const char* cursor) {
    const uint64_t mode = parse_unsigned(cursor, &cursor, detect_base);
    if (!at_item_end(cursor))
        return;
    // The other fields keep what an earlier item left: after "800x600,mode=3" the height is still
    // 600.
    graphics_request.request_kind = graphics_request_mode;
    graphics_request.mode_or_width = static_cast<uint32_t>(mode);
}

static void parse_item(const char* item) {
    if (take_word(item, "mode="))
        parse_mode_number(item);
    else if (item_equals(item, "auto"))
        graphics_request.request_kind = graphics_request_auto;
    else if (item_equals(item, "list"))
        graphics_request.request_kind = graphics_request_list;
    else
        parse_resolution(item);
}

void parse_efifb_options(const char* text) {
    for (; *text != '\0'; text = next_item(text))
        parse_item(text);
}
