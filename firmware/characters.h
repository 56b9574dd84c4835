// Character classes of ISO 8859-1.
#pragma once

#include <stdint.h>

enum char_class : uint8_t {
    char_upper_case = 0x01,
    char_lower_case = 0x02,
    char_decimal_digit = 0x04,
    char_control = 0x08,
    char_punctuation = 0x10,
    char_white_space = 0x20,
    char_hex_letter = 0x40,
    char_hard_space = 0x80,
};

extern const uint8_t char_class_table[256];

inline bool has_class(char byte, uint8_t classes) {
    return char_class_table[static_cast<uint8_t>(byte)] & classes;
}

inline bool is_blank(char byte) {
    return has_class(byte, char_white_space);
}

inline bool is_decimal_digit(char byte) {
    return has_class(byte, char_decimal_digit);
}

inline bool is_hex_digit(char byte) {
    return has_class(byte, char_decimal_digit | char_hex_letter);
}

// The first byte that is not a blank, which may be the terminator.
char* skip_blanks(char* text);
