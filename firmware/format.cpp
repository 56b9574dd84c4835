/*
 * Expands a printf-style format into a bounded byte buffer. The main loop copies plain bytes and,
 * at a '%', reads flags, width, precision, length modifier and letter into a conversion, whose
 * letter then picks the integer, character or string writer. The writers share one text_output,
 * whose count keeps rising past the end of the buffer, so the result is the full length even after
 * storing has stopped. The argument list travels by reference, because a '*' width, a '*'
 * precision and the value itself must be taken from it in that order.
 */
#include "firmware/format.h"

#include "firmware/address.h"
#include "firmware/characters.h"
#include "firmware/digits.h"
#include "firmware/string.h"
#include "firmware/unicode.h"

namespace {

struct text_output {
    char* buffer;
    uint64_t size;
    uint64_t count; // Includes what did not fit.
};

enum length_modifier : uint8_t {
    length_none,
    length_h,
    length_hh,
    length_l,
    length_ll,
};

struct conversion {
    bool left_justify;
    bool zero_padding;
    bool plus_sign;
    bool space_sign;
    bool alternate_form;
    int64_t width;
    int64_t precision; // Negative when there is none.
    length_modifier length;
    char letter;
};

} // namespace

// Output

static void put_byte(text_output& out, char byte) {
    // A size of 0 makes this false from the start, so a null buffer is never touched;
    // put_utf16_field measures text that way.
    if (out.count < out.size)
        out.buffer[out.count] = byte;
    out.count++;
}

static void put_bytes(text_output& out, const char* bytes, int64_t length) {
    for (int64_t i = 0; i < length; i++)
        put_byte(out, bytes[i]);
}

// Stores only while there is room and adds the rest to the count in one step, so a huge width
// costs no long loop. Zero or negative times write nothing, which the padding relies on when the
// text is wider than its field.
static void put_repeated(text_output& out, char byte, int64_t times) {
    for (; times > 0 && out.count < out.size; times--)
        put_byte(out, byte);
    if (times > 0)
        out.count += times;
}

static void pad_before(text_output& out, const conversion& field, int64_t length) {
    if (!field.left_justify)
        put_repeated(out, ' ', field.width - length);
}

static void pad_after(text_output& out, const conversion& field, int64_t length) {
    if (field.left_justify)
        put_repeated(out, ' ', field.width - length);
}

// Reading a conversion

static int parse_width_field(const char*& format, va_list& arguments) {
    if (*format == '*') {
        format++;
        return va_arg(arguments, int);
    }
    // Unsigned, so that too many digits wrap around instead of overflowing a signed type. Without
    // digits the value stays 0, so "%.d" has precision 0.
    uint32_t value = 0;
    while (is_decimal_digit(*format))
        value = value * 10 + (*format++ - '0');
    return static_cast<int>(value);
}

static void parse_flags(const char*& format, conversion& field) {
    for (;; format++) {
        if (*format == '-')
            field.left_justify = true;
        else if (*format == '0')
            field.zero_padding = true;
        else if (*format == '+')
            field.plus_sign = true;
        else if (*format == ' ')
            field.space_sign = true;
        else if (*format == '#')
            field.alternate_form = true;
        else
            return;
    }
}

static length_modifier parse_length_modifier(const char*& format) {
    const char letter = *format;
    if (letter != 'h' && letter != 'l')
        return length_none;
    // The second letter is consumed only if it repeats the first. In "hl" the 'l' stays behind and
    // is then read as the conversion's letter.
    if (*++format != letter)
        return letter == 'h' ? length_h : length_l;
    format++;
    return letter == 'h' ? length_hh : length_ll;
}

// Starts behind the '%' and ends behind the conversion's letter.
static conversion parse_conversion(const char*& format, va_list& arguments) {
    conversion field = {};
    parse_flags(format, field);

    field.width = parse_width_field(format, arguments);
    // Only a '*' argument is meant to bring a sign: -8 becomes width 8, left-justified. The field
    // has 64 bits, so even INT32_MIN can be negated.
    if (field.width < 0) {
        field.width = -field.width;
        field.left_justify = true;
    }
    field.precision = *format == '.' ? parse_width_field(++format, arguments) : -1;
    // Zeros would be wrong on the right and would hide an explicit precision: "%08.3d" of 5 gives
    // five spaces and "005".
    if (field.left_justify || field.precision >= 0)
        field.zero_padding = false;

    field.length = parse_length_modifier(format);
    // If the format ends early, this takes the terminator and steps behind it. put_conversion
    // refuses the letter 0, so the main loop stops before it reads any further.
    field.letter = *format++;
    return field;
}

// Integers

static uint64_t take_integer(length_modifier length, bool is_signed, va_list& arguments) {
    if (length == length_l || length == length_ll)
        return va_arg(arguments, uint64_t);

    // Arguments narrower than int arrive promoted to int, so the h and hh forms are read as int
    // and then cut to size.
    const int value = va_arg(arguments, int);
    // Both branches widen to int first, so a negative value is sign-extended to 64 bits: 0xFF
    // becomes -1 for "%hhd" and 255 for "%hhu".
    if (length == length_hh)
        return is_signed ? static_cast<int8_t>(value) : static_cast<uint8_t>(value);
    if (length == length_h)
        return is_signed ? static_cast<int16_t>(value) : static_cast<uint16_t>(value);
    // Going through uint32_t keeps the upper half clear, so -1 prints as 4294967295 with "%u" and
    // not as a 64-bit number.
    return is_signed ? static_cast<uint64_t>(value) : static_cast<uint32_t>(value);
}

static bool is_hexadecimal(const conversion& field) {
    return field.letter == 'x' || field.letter == 'X' || field.letter == 'p';
}

// The digits end at the given pointer and the result points at the first of them, so the caller
// finds their count by subtraction.
static char* format_digits(char* end, const conversion& field, uint64_t magnitude) {
    if (is_hexadecimal(field))
        return format_bit_groups(end, magnitude, 4, field.letter != 'X');
    if (field.letter == 'o')
        return format_bit_groups(end, magnitude, 3, false);
    return format_decimal(end, magnitude);
}

// The lead is the sign, or the "0x" that takes its place: no conversion has both.
static void put_integer(text_output& out, const conversion& field, uint64_t magnitude,
                        const char* lead) {
    char scratch[most_digits];
    const char* digits = format_digits(scratch + most_digits, field, magnitude);
    const int64_t digit_count = scratch + most_digits - digits;

    // A pointer is filled up to 16 digits: 0x1000 prints as 0000000000001000.
    const int64_t default_precision = field.letter == 'p' ? 16 : 1;
    int64_t body =
        larger_of(field.precision < 0 ? default_precision : field.precision, digit_count);
    // The octal form needs a leading zero, but one is added only if the precision has not already
    // supplied it: "%#o" of 8 gives "010", and "%#.4o" gives "0010".
    if (field.alternate_form && field.letter == 'o' && body == digit_count)
        body++;
    if (field.alternate_form && is_hexadecimal(field) && body > 0)
        lead = field.letter == 'X' ? "0X" : "0x";

    const auto lead_length = static_cast<int64_t>(strlen(lead));
    // The zeros belong between the lead and the digits, so the body grows instead of the padding.
    // For "%06d" of -42 the body becomes 5, which gives "-00042", and pad_before has nothing left
    // to do.
    if (field.zero_padding)
        body = larger_of(body, field.width - lead_length);

    pad_before(out, field, lead_length + body);
    put_bytes(out, lead, lead_length);
    put_repeated(out, '0', body - digit_count);
    put_bytes(out, digits, digit_count);
    pad_after(out, field, lead_length + body);
}

static void put_signed(text_output& out, const conversion& field, uint64_t value) {
    // Negating as unsigned gives the right magnitude even for INT64_MIN, which has no positive
    // counterpart in int64_t.
    if (static_cast<int64_t>(value) < 0)
        put_integer(out, field, 0 - value, "-");
    else if (field.plus_sign)
        put_integer(out, field, value, "+");
    else
        put_integer(out, field, value, field.space_sign ? " " : "");
}

// Text

constexpr int64_t longest_string = INT32_MAX;

// Gives the next character, or 0 at the end of the text or when it needs more bytes than are left.
// Nothing is read once the room is used up, so text that fills the room needs no terminator.
static char32_t take_utf16_character(const char16_t*& units, int64_t room) {
    constexpr char32_t replacement_character = 0xFFFD;
    if (room <= 0)
        return 0;

    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Assign): it takes a terminator for a pair.
    const char32_t unit = *units++;
    // A high surrogate must have room for 4 bytes before the unit behind it is looked at, so a
    // pair is never begun that the limit would cut.
    if (room < (is_high_surrogate(unit) ? 4 : utf8_length(unit)))
        return 0;
    // The second unit is consumed only if it completes the pair: 0xD83D 0xDE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600. A terminator in its place is left for the next call.
    if (is_high_surrogate(unit) && is_low_surrogate(*units))
        return first_paired_character + ((unit - first_high_surrogate) << 10) +
               (*units++ - first_low_surrogate);
    return is_surrogate(unit) ? replacement_character : unit;
}

static void put_utf8_character(text_output& out, char32_t code) {
    const int length = utf8_length(code);
    if (length < 2) {
        put_byte(out, static_cast<char>(code));
    } else if (out.count + length >= out.size) {
        // End the text here rather than leave a part of the character.
        put_byte(out, '\0');
        // With the zero, the count grows by the character's whole length. That brings it to the
        // size or beyond, so no later byte can land behind the zero.
        out.count += length - 1;
    } else {
        int shift = 6 * (length - 1);
        // The shifted mask leaves the length marker in the low byte, 0xE0 for 3 bytes, and the
        // cast drops the rest. U+20AC becomes 0xE2 0x82 0xAC.
        put_byte(out, static_cast<char>((0xFF00 >> length) | (code >> shift)));
        for (shift -= 6; shift >= 0; shift -= 6)
            put_byte(out, static_cast<char>(0x80 | ((code >> shift) & 0x3F)));
    }
}

// Gives the number of bytes that the text took.
static int64_t put_utf16(text_output& out, const char16_t* units, int64_t limit) {
    int64_t length = 0;
    while (const char32_t code = take_utf16_character(units, limit - length)) {
        put_utf8_character(out, code);
        length += utf8_length(code);
    }
    return length;
}

static void put_utf16_field(text_output& out, const conversion& field, const char16_t* units,
                            int64_t limit) {
    // Padding on the left needs the length in bytes beforehand, so the text is converted twice,
    // the first time only to be counted.
    text_output nowhere = {};
    const int64_t length = put_utf16(nowhere, units, limit);
    pad_before(out, field, length);
    put_utf16(out, units, limit);
    pad_after(out, field, length);
}

static void put_byte_field(text_output& out, const conversion& field, const char* bytes,
                           int64_t length) {
    pad_before(out, field, length);
    put_bytes(out, bytes, length);
    pad_after(out, field, length);
}

static void put_character(text_output& out, const conversion& field, int value) {
    if (field.length == length_l) {
        // The 0 ends the text after one unit. It also stands behind a lone high surrogate, which
        // therefore comes out as the replacement character.
        const char16_t units[] = {static_cast<char16_t>(value), 0};
        put_utf16_field(out, field, units, longest_string);
    } else {
        const char byte = static_cast<char>(value);
        put_byte_field(out, field, &byte, 1);
    }
}

static void put_string(text_output& out, const conversion& field, const void* text) {
    // The precision limits the bytes written, not the UTF-16 units read.
    const int64_t limit = field.precision < 0 ? longest_string : field.precision;
    if (!text) {
        // The substitute appears whole or not at all: "%.3s" of a null pointer gives an empty
        // field.
        put_byte_field(out, field, "(null)", limit >= 6 ? 6 : 0);
    } else if (field.length == length_l) {
        put_utf16_field(out, field, static_cast<const char16_t*>(text), limit);
    } else {
        const auto* bytes = static_cast<const char*>(text);
        // Looks at no more than the limit, so with a precision the bytes need no terminator.
        put_byte_field(out, field, bytes, static_cast<int64_t>(strnlen(bytes, limit)));
    }
}

// The main loop

// False for a conversion that is not known: its argument's type is not known either.
static bool put_conversion(text_output& out, const conversion& field, va_list& arguments) {
    switch (field.letter) {
    case 'd':
    case 'i':
        put_signed(out, field, take_integer(field.length, true, arguments));
        return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        put_integer(out, field, take_integer(field.length, false, arguments), "");
        return true;
    case 'p':
        put_integer(out, field, address_of(va_arg(arguments, const void*)), "");
        return true;
    case 'c':
        put_character(out, field, va_arg(arguments, int));
        return true;
    case 's':
        put_string(out, field, va_arg(arguments, const void*));
        return true;
    default:
        return false;
    }
}

int vformat_text(char* buffer, uint64_t size, const char* format, va_list arguments) {
    // A va_list parameter may have decayed to a pointer; only a copy can be passed by reference.
    va_list remaining;
    va_copy(remaining, arguments);

    text_output out = {buffer, size, 0};
    while (const char byte = *format++) {
        if (byte != '%')
            put_byte(out, byte);
        else if (*format == '%')
            put_byte(out, *format++);
        else if (!put_conversion(out, parse_conversion(format, remaining), remaining))
            break;
    }
    va_end(remaining);

    // Cut output loses its last stored byte to the terminator: "abcdef" in a buffer of 4 leaves
    // "abc", while the result is still 6.
    if (size > 0)
        buffer[smaller_of(out.count, size - 1)] = '\0';
    return static_cast<int>(out.count);
}

int format_text(char* buffer, uint64_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = vformat_text(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}
