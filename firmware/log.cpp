/*
 * Filters a message by the level in its prefix, expands it into a fixed buffer on the stack and
 * writes it to the console. take_level has to run before the expansion, since it also moves the
 * format behind the prefix.
 */
#include "firmware/log.h"

#include "firmware/console.h"
#include "firmware/format.h"

int32_t log_level = log_level_default;

// Lower than the levels 0 to 7 that a prefix can carry, so a message without one passes the level
// check.
constexpr int no_level = -1;

// Moves the format behind its prefix, if it has one, and gives the level.
static int take_level(const char*& format) {
    if (format[0] != '\001')
        return no_level;

    const char mark = format[1];
    const bool is_level = mark >= '0' && mark <= '7';
    const bool is_continuation = mark == 'c';
    if (is_level || is_continuation)
        format += 2;
    return is_level ? mark - '0' : no_level;
}

int log_message(const char* format, ...) {
    const int level = take_level(format);
    if (level >= log_level)
        return 0;
    if (level != no_level)
        console_write_utf8("EFI stub: ");

    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = vformat_text(text, sizeof text, format, arguments);
    va_end(arguments);

    console_write_utf8(text);
    // A length equal to the buffer's size already means a cut, as the terminator needs a byte.
    if (static_cast<uint32_t>(length) < sizeof text)
        return length;
    console_write_utf8("[Message truncated]\n");
    return -1;
}
