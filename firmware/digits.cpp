#include "firmware/digits.h"

// The value is below 10000, where the product and the shift divide by 10 exactly.
static char* format_four_digits(char* end, uint32_t value) {
    for (int i = 0; i < 3; i++) {
        const uint32_t tens = (value * 3277) >> 15;
        *--end = static_cast<char>('0' + value - 10 * tens);
        value = tens;
    }
    *--end = static_cast<char>('0' + value);
    return end;
}

// Gives value / 10000, which is exact below 1,128,869,999.
static uint32_t format_low_four_digits(char* end, uint32_t value) {
    const auto carry = static_cast<uint32_t>((uint64_t{value} * 0x346DC5D7) >> 43);
    format_four_digits(end, value - 10000 * carry);
    return carry;
}

// Turns four 16-bit pieces into five groups of base 10000. The factors are the groups of
//   2^16 = 6 5536,   2^32 = 42 9496 7296,   2^48 = 281 4749 7671 0656.
// No sum exceeds 1,125,520,955.
char* format_decimal(char* end, uint64_t value) {
    const uint32_t d0 = value & 0xFFFF;
    const uint32_t d1 = (value >> 16) & 0xFFFF;
    const uint32_t d2 = (value >> 32) & 0xFFFF;
    const uint32_t d3 = value >> 48;

    uint32_t carry = format_low_four_digits(end, d0 + 5536 * d1 + 7296 * d2 + 656 * d3);
    carry = format_low_four_digits(end - 4, carry + 6 * d1 + 9496 * d2 + 7671 * d3);
    carry = format_low_four_digits(end - 8, carry + 42 * d2 + 4749 * d3);
    carry = format_low_four_digits(end - 12, carry + 281 * d3);
    char* first = format_four_digits(end - 16, carry);

    while (first != end && *first == '0')
        first++;
    return first;
}

char* format_bit_groups(char* end, uint64_t value, int bits_per_digit, bool lower_case) {
    const uint64_t mask = (1U << bits_per_digit) - 1;
    const char case_bit = lower_case ? 0x20 : 0;
    for (; value != 0; value >>= bits_per_digit)
        *--end = static_cast<char>("0123456789ABCDEF"[value & mask] | case_bit);
    return end;
}
