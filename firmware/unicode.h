// What the conversions between UTF-8 and UTF-16 have in common.
#pragma once

// Gives the limits of the surrogate ranges and of Unicode, with tests and a length calculation
// usable at compile time.
constexpr char32_t first_high_surrogate = 0xD800;
constexpr char32_t first_low_surrogate = 0xDC00;
constexpr char32_t first_paired_character = 0x10000;
constexpr char32_t last_character = 0x10FFFF;

constexpr bool is_high_surrogate(char32_t code) {
    // A range holds 0x400 codes, so the shift maps all of it to one value: 0xD800 to 0xDBFF give
    // 0x36.
    return code >> 10 == first_high_surrogate >> 10;
}

constexpr bool is_low_surrogate(char32_t code) {
    return code >> 10 == first_low_surrogate >> 10;
}

constexpr bool is_surrogate(char32_t code) {
    return is_high_surrogate(code) || is_low_surrogate(code);
}

constexpr int utf8_length(char32_t code) {
    if (code < 0x80)
        return 1;
    if (code < 0x800)
        return 2;
    return code < first_paired_character ? 3 : 4;
}
