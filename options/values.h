// Readers for option values that hold integer lists or sizes. Numbers are decimal, octal after "0"
// or hexadecimal after "0x".
#pragma once

#include <stdint.h>

enum int_item_result : uint8_t {
    int_item_none = 0,
    int_item_last = 1,
    int_item_comma = 2, // The comma has been taken.
    int_item_range = 3, // The '-' is still at the cursor.
};

// Reads one integer, perhaps negative. The cursor and the value may be null.
int_item_result parse_int_item(const char*& cursor, int32_t* value);

// Reads a list such as "1,3-5,8" into the slots from 1 on, and their number into slot 0. The array
// has count slots, or one when the count is 0 and only the number is wanted. Gives the unread rest.
const char* parse_int_list(const char* text, int32_t count, int32_t* array);

// Reads a number and one of the suffixes K, M, G, T, P and E, in either case. The end may be null.
uint64_t parse_size_with_suffix(const char* text, const char** end);
