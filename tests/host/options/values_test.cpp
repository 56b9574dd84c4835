/*
 * Feeds literal strings to the number parsers, in tables whose name field is both the input and
 * the failure label, and checks the values as well as the text at which parsing stopped.
 */
#include "options/values.h"

#include "tests/host/support.h"

namespace {

// Fills the slots beforehand, so that a slot the parser left alone can be told from one it wrote.
constexpr int32_t untouched = 99;

TEST(Values, IntegerLists) {
    const struct {
        const char* name;
        int32_t count;
        // Slot 0 takes the number of values. With a count of 0 it is the one slot written: "1-5,7"
        // gives 6, five from the range and one more. With a count of 3, "1-5" has room for 1 and 2
        // and stops at "5".
        std::vector<int32_t> slots;
        const char* rest;
    } cases[] = {
        {"1,3-5,0x8", 7, {5, 1, 3, 4, 5, 8, untouched}, ""},
        {"-2--1,7x", 4, {3, -2, -1, 7}, "x"},
        {"1-5", 3, {2, 1, 2}, "5"},
        {"1,2,3", 3, {2, 1, 2}, "3"},
        {"1,5-3", 4, {1, 1, 5, untouched}, "3"},
        {"1,,2", 4, {1, 1, 0, untouched}, ",2"},
        {"", 2, {0, untouched}, ""},
        {"-2147483648-2147483647", 3, {2, INT32_MIN, INT32_MIN + 1}, "2147483647"},
        {"2147483647--2147483648", 2, {0, INT32_MAX}, "-2147483648"},
        {"1-5,7", 0, {6}, ""},
        {"1,0-2147483647", 0, {1}, "2147483647"},
        {"0-2147483645,1,2", 0, {INT32_MAX - 1}, "1,2"},
    };
    for_each_case(cases, [](const auto& c) {
        std::vector<int32_t> slots(c.slots.size(), untouched);
        EXPECT_STREQ(parse_int_list(c.name, c.count, slots.data()), c.rest);
        EXPECT_EQ(slots, c.slots);
    });
}

TEST(Values, OneItemSaysWhatFollowsIt) {
    const struct {
        const char* name;
        // 0 means no number, 1 a number, 2 a number whose comma was consumed, and 3 a number whose
        // hyphen is left at the cursor.
        int result;
        const char* rest;
    } cases[] = {{"-5,x", 2, "x"}, {"5-x", 3, "-x"}, {"5x", 1, "x"}, {"-x", 0, "x"}};
    for_each_case(cases, [](const auto& c) {
        const char* cursor = c.name;
        EXPECT_EQ(parse_int_item(cursor, nullptr), c.result);
        EXPECT_STREQ(cursor, c.rest);
    });
    const char* nothing = nullptr;
    EXPECT_EQ(parse_int_item(nothing, nullptr), int_item_none);
}

TEST(Values, Sizes) {
    const struct {
        const char* name;
        // The product wraps at 64 bits: for "17E", 17 times 2^60 is 2^64 + 2^60, which leaves
        // 2^60.
        uint64_t size;
        const char* rest;
    } cases[] = {{"0x10k", 16_KiB, ""}, {"16MB", 16_MiB, "B"}, {"3g", 3_GiB, ""},
                 {"1T", 1UL << 40, ""}, {"1p", 1UL << 50, ""}, {"17E", 1UL << 60, ""},
                 {"12,", 12, ","}};
    for_each_case(cases, [](const auto& c) {
        const char* end = nullptr;
        EXPECT_EQ(parse_size_with_suffix(c.name, &end), c.size);
        EXPECT_STREQ(end, c.rest);
        EXPECT_EQ(parse_size_with_suffix(c.name, nullptr), c.size);
    });
}

} // namespace
