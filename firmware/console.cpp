/*
 * Turns UTF-8 text into the zero-terminated UTF-16 strings that the firmware's console takes. The
 * text passes piece by piece through a fixed buffer on the stack, so its length is not limited.
 * firmware_system_table must be set before the first write.
 */
#include "firmware/console.h"

#include "firmware/system.h"
#include "firmware/unicode.h"

// Decodes a sequence of two to four bytes, or gives 0 when there is no valid one.
static char32_t decode_sequence(const uint8_t* bytes) {
    // Counts the leading one bits: 0xE2 is 11100010 and gives 3. The low 24 bits are ones after
    // the inversion, so the argument is not 0, for which the builtin is undefined.
    const int length = __builtin_clz(~(uint32_t{bytes[0]} << 24));
    if (length < 2 || length > 4)
        return 0;

    char32_t code = bytes[0] & (0x7FU >> length);
    for (int i = 1; i < length; i++) {
        // The terminator fails this test too, so a sequence cut short is not read past the end of
        // the text.
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (bytes[i] & 0x3F);
    }
    // The length comparison rejects overlong forms: 0xC1 0x81 decodes to 0x41, which needs one
    // byte, not two.
    const bool valid = code <= last_character && !is_surrogate(code) && utf8_length(code) == length;
    return valid ? code : 0;
}

static char32_t take_character(const uint8_t*& cursor) {
    const char32_t code = decode_sequence(cursor);
    // ASCII comes this way as well, since its lead byte has no leading one bits.
    if (code == 0)
        return *cursor++;
    cursor += utf8_length(code);
    return code;
}

void console_write_utf8(const char* text) {
    // One character adds at most two units, and the terminator takes one more.
    constexpr size_t flush_threshold = 126;
    char16_t units[flush_threshold + 2];
    size_t count = 0;

    for (const auto* cursor = reinterpret_cast<const uint8_t*>(text); *cursor != '\0';) {
        const char32_t code = take_character(cursor);
        if (code == '\n')
            units[count++] = '\r';
        if (code < first_paired_character) {
            units[count++] = static_cast<char16_t>(code);
        } else {
            const char32_t bits = code - first_paired_character;
            units[count++] = static_cast<char16_t>(first_high_surrogate + (bits >> 10));
            units[count++] = static_cast<char16_t>(first_low_surrogate + (bits & 0x3FF));
        }

        if (*cursor == '\0' || count >= flush_threshold) {
            units[count] = 0;
            console_write_utf16(units);
            count = 0;
        }
    }
}

void console_write_utf16(const char16_t* text) {
    firmware_system_table->ConOut->OutputString(firmware_system_table->ConOut, text);
}
