/*
 * Turns the UTF-16 load options into a NUL-terminated UTF-8 line. A first pass counts the bytes
 * and finds where to cut, and the formatter then converts up to that many. The line goes through
 * the option parser before the caller receives it, and is freed if parsing fails.
 */
#include "options/command_line.h"

#include "firmware/characters.h"
#include "firmware/format.h"
#include "firmware/log.h"
#include "firmware/measure.h"
#include "firmware/system.h"
#include "firmware/unicode.h"
#include "options/parser.h"

// Steps over one character and gives its length in UTF-8.
static int take_utf8_length(const char16_t*& cursor, const char16_t* end) {
    const char16_t unit = *cursor++;
    // A high surrogate in the last place has no partner to look at. It counts for no bytes, and
    // nothing past the end is read.
    if (is_high_surrogate(unit) && cursor == end)
        return 0;
    if (is_high_surrogate(unit) && is_low_surrogate(*cursor)) {
        cursor++;
        return 4;
    }
    return utf8_length(unit);
}

static int32_t count_line_bytes(const char16_t* cursor, const char16_t* end) {
    int32_t count = 0;
    // The byte count at the last blank outside quotes. If a line grows too long inside foo="a b",
    // the cut falls before foo, not between a and b. Without such a blank it stays 0 and the whole
    // line is lost.
    int32_t cut_point = 0;
    bool quoted = false;
    while (cursor != end && *cursor != '\0' && *cursor != '\n') {
        if (*cursor == '"')
            quoted = !quoted;
        else if (!quoted && *cursor < 0x80 && is_blank(static_cast<char>(*cursor)))
            cut_point = count;

        count += take_utf8_length(cursor, end);
        if (count > command_line_limit) {
            log_message(LOG_ERROR "Command line is too long: truncated to %d bytes\n", cut_point);
            return cut_point;
        }
    }
    return count;
}

char* load_options_to_utf8(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image) {
    const char16_t* options = loaded_image->LoadOptions;
    const uint32_t size = loaded_image->LoadOptionsSize;

    int32_t length = 0;
    if (options && size != 0) {
        measure_buffer(options, size, measure_tag_load_options);
        length = count_line_bytes(options, options + size / sizeof *options);
    }

    char* line = nullptr;
    // Without options the length is 0, and the result is an empty line, not null.
    if (allocate_pool(EfiLoaderData, length + 1, line) != EFI_SUCCESS)
        return nullptr;
    format_text(line, length + 1, "%.*ls", length, utf16_argument(options));
    return line;
}

EFI_STATUS obtain_command_line(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, char*& line) {
    char* converted = load_options_to_utf8(loaded_image);
    if (!converted) {
        log_message(LOG_ERROR "getting command line via LOADED_IMAGE_PROTOCOL\n");
        return EFI_OUT_OF_RESOURCES;
    }

    const EFI_STATUS status = apply_stub_options(converted);
    if (status != EFI_SUCCESS) {
        log_message(LOG_ERROR "Failed to parse EFI load options\n");
        boot_services()->FreePool(converted);
        return status;
    }
    line = converted;
    return EFI_SUCCESS;
}
