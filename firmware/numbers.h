// Numbers from text. Neither routine fails: no digits give 0, and a number that is too large wraps.
#pragma once

#include <stdint.h>

// As a base: hexadecimal after "0x", octal after "0", otherwise decimal.
constexpr uint32_t detect_base = 0;

// Takes no blank and no sign. The end, unless null, receives the first byte that was not taken.
uint64_t parse_unsigned(const char* text, const char** end, uint32_t base);

// The same, with an optional '-' in front.
int64_t parse_signed(const char* text, const char** end, uint32_t base);
