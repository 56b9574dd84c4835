/*
 * Checks the character class table against the C library and the number parsers against listed
 * inputs. Signed and unsigned parsing share the cases, since their results differ only after a
 * leading minus.
 */
#include "firmware/numbers.h"

#include <cctype>

#include "firmware/characters.h"
#include "tests/host/support.h"

namespace {

TEST(Characters, AsciiAgreesWithTheCLibrary) {
    for (int byte = 0; byte < 0x80; byte++) {
        // The classes are bits that add up: A is an upper-case and a hex letter, 0x41, and a space
        // is 0x20 and 0x80 together, 0xA0.
        const int expected = (std::isupper(byte) ? 0x01 : 0) | (std::islower(byte) ? 0x02 : 0) |
                             (std::isdigit(byte) ? 0x04 : 0) | (std::iscntrl(byte) ? 0x08 : 0) |
                             (std::ispunct(byte) ? 0x10 : 0) | (std::isspace(byte) ? 0x20 : 0) |
                             (std::isxdigit(byte) && std::isalpha(byte) ? 0x40 : 0) |
                             (byte == ' ' ? 0x80 : 0);
        EXPECT_EQ(char_class_table[byte], expected) << byte;
    }
}

TEST(Characters, TheUpperHalfHasOneBlankAndNoDigit) {
    for (int byte = 0x80; byte < 0x100; byte++) {
        EXPECT_EQ(is_blank(static_cast<char>(byte)), byte == 0xA0) << byte;
        EXPECT_FALSE(is_hex_digit(static_cast<char>(byte))) << byte;
    }
}

TEST(Numbers, ValueAndEnd) {
    const struct {
        const char* name;
        uint32_t base;
        int64_t value;
        // Characters consumed. 0xg gives 2 in base 16, where the prefix is skipped first, but 1 in
        // base 0, where x needs a hex digit after it. A number beyond 64 bits wraps: 2^64 + 1
        // gives 1 and still consumes all 20 digits.
        int taken;
    } cases[] = {
        {"12abc", 10, 12, 2},
        {"0x10", 10, 0, 1},
        {"FFz", 16, 255, 2},
        {"0x1f", 16, 31, 4},
        {"0xg", 16, 0, 2},
        {"0X1Fg", 0, 31, 4},
        {"0xg", 0, 0, 1},
        {"0778", 0, 63, 3},
        {"98", 0, 98, 2},
        {"", 0, 0, 0},
        {" 1", 10, 0, 0},
        {"+5", 10, 0, 0},
        {"-0x10", 0, -16, 5},
        {"--5", 10, 0, 1},
        {"18446744073709551617", 10, 1, 20},
        {"-9223372036854775808", 10, INT64_MIN, 20},
    };
    for_each_case(cases, [](const auto& c) {
        const char* end = nullptr;
        EXPECT_EQ(parse_signed(c.name, &end, c.base), c.value);
        EXPECT_EQ(end - c.name, c.taken);
        // The unsigned parser takes no minus and gives 0. A null end is accepted.
        EXPECT_EQ(parse_unsigned(c.name, nullptr, c.base), c.name[0] == '-' ? 0 : c.value);
    });
}

} // namespace
