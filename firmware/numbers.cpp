/*
 * Turns text into integers: settles the base, steps over a hexadecimal prefix and accumulates
 * digits until one does not fit.
 */
#include "firmware/numbers.h"

#include "firmware/characters.h"

static bool has_hex_prefix(const char* text) {
    return text[0] == '0' && (text[1] | 0x20) == 'x';
}

static uint32_t base_of(const char* text) {
    // The prefix counts only with a digit behind it. "0xg" is read as octal instead: the value is
    // 0 and the end points at the "x".
    if (has_hex_prefix(text) && is_hex_digit(text[2]))
        return 16;
    return text[0] == '0' ? 8 : 10;
}

static uint32_t digit_value(char digit) {
    return is_decimal_digit(digit) ? digit - '0' : (digit | 0x20) - 'a' + 10;
}

uint64_t parse_unsigned(const char* text, const char** end, uint32_t base) {
    if (base == detect_base)
        base = base_of(text);
    if (base == 16 && has_hex_prefix(text))
        text += 2;

    uint64_t value = 0;
    for (; is_hex_digit(*text) && digit_value(*text) < base; text++)
        value = value * base + digit_value(*text);
    if (end)
        *end = text;
    return value;
}

int64_t parse_signed(const char* text, const char** end, uint32_t base) {
    // The negation is done on the unsigned value, where it wraps; negating INT64_MIN as a signed
    // number would overflow.
    if (*text == '-')
        return static_cast<int64_t>(0 - parse_unsigned(text + 1, end, base));
    return static_cast<int64_t>(parse_unsigned(text, end, base));
}
