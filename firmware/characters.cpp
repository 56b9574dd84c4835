/*
 * Holds the table behind the header's class tests and a scan over leading blanks. An entry is a
 * set of bits indexed by the byte's value, so testing for several classes at once takes one lookup
 * and one mask.
 */
#include "firmware/characters.h"

constexpr uint8_t CT = char_control;
// For 0x09 to 0x0D, tab to carriage return, which are control characters and blanks at once.
constexpr uint8_t CW = char_control | char_white_space;
// Used for the space and for the no-break space at 0xA0, so skip_blanks passes over both.
constexpr uint8_t SP = char_white_space | char_hard_space;
constexpr uint8_t PU = char_punctuation;
constexpr uint8_t DI = char_decimal_digit;
constexpr uint8_t UP = char_upper_case;
// The letters A to F, which is_hex_digit accepts beside the digits.
constexpr uint8_t UX = char_upper_case | char_hex_letter;
constexpr uint8_t LO = char_lower_case;
constexpr uint8_t LX = char_lower_case | char_hex_letter;

// clang-format off
const uint8_t char_class_table[256] = {
    CT, CT, CT, CT, CT, CT, CT, CT, CT, CW, CW, CW, CW, CW, CT, CT, // 0x00
    CT, CT, CT, CT, CT, CT, CT, CT, CT, CT, CT, CT, CT, CT, CT, CT, // 0x10
    SP, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, // 0x20
    DI, DI, DI, DI, DI, DI, DI, DI, DI, DI, PU, PU, PU, PU, PU, PU, // 0x30
    PU, UX, UX, UX, UX, UX, UX, UP, UP, UP, UP, UP, UP, UP, UP, UP, // 0x40
    UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, PU, PU, PU, PU, PU, // 0x50
    PU, LX, LX, LX, LX, LX, LX, LO, LO, LO, LO, LO, LO, LO, LO, LO, // 0x60
    LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, PU, PU, PU, PU, CT, // 0x70
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // 0x80
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, // 0x90
    SP, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, // 0xA0
    PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, // 0xB0
    UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, // 0xC0
    UP, UP, UP, UP, UP, UP, UP, PU, UP, UP, UP, UP, UP, UP, UP, LO, // 0xD0
    LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, // 0xE0
    LO, LO, LO, LO, LO, LO, LO, PU, LO, LO, LO, LO, LO, LO, LO, LO, // 0xF0
};
// clang-format on

char* skip_blanks(char* text) {
    // Needs no separate test for the end: the entry of the terminator has the control bit alone,
    // so the loop stops there.
    while (is_blank(*text))
        text++;
    return text;
}
