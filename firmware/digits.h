// Numbers to digits, without a division instruction.
#pragma once

#include <stdint.h>

// The octal digits of the largest number.
constexpr int most_digits = 22;

// Both write backwards from the end, and give the first digit's place. Zero writes nothing.
char* format_decimal(char* end, uint64_t value);
char* format_bit_groups(char* end, uint64_t value, int bits_per_digit, bool lower_case);
