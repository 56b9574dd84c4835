/*
 * Reads integer lists with ranges, and sizes with a suffix. parse_int_list takes one item after
 * another through parse_int_item and has expand_range fill in a range up to, but without, its end,
 * which then comes in as an ordinary item. With a count of 0 the same path only counts, and slot 0
 * serves as scratch space until the total replaces it.
 */
#include "options/values.h"

#include "firmware/numbers.h"

int_item_result parse_int_item(const char*& cursor, int32_t* value) {
    if (!cursor || *cursor == '\0')
        return int_item_none;

    // Where the digits must start: a cursor that stops here has read no number.
    const char* digits = *cursor == '-' ? cursor + 1 : cursor;
    const auto number = static_cast<int32_t>(parse_signed(cursor, &cursor, detect_base));
    if (value)
        *value = number;

    if (cursor == digits)
        return int_item_none;
    if (*cursor == ',') {
        cursor++;
        return int_item_comma;
    }
    return *cursor == '-' ? int_item_range : int_item_last;
}

// Writes the range that starts with the slot's value, short of its end: that stays at the cursor,
// to be read as the next item. False when the list stops here.
static bool expand_range(const char* cursor, int32_t* slot, int32_t count, int32_t& next) {
    // For "3-5" the span is 2: the slots get 3 and 4, and next moves on by 2 to the slot for 5.
    // The span has 64 bits because the distance between two int32_t values can exceed 32.
    const int32_t start = *slot;
    const int64_t span = static_cast<int32_t>(parse_signed(cursor, nullptr, detect_base)) -
                         static_cast<int64_t>(start);
    const int32_t room = count == 0 ? 0 : count - next;
    for (int32_t i = 0; i < room && i < span; i++)
        slot[i] = start + i;

    if (count != 0 && span > room) {
        next = count;
        return false;
    }
    // Tested before the addition, which could overflow. A backward range such as "5-3" adds
    // nothing to the number, not even its start.
    if (span < 0 || span >= INT32_MAX - next)
        return false;
    next += static_cast<int32_t>(span);
    return true;
}

const char* parse_int_list(const char* text, int32_t count, int32_t* array) {
    const int32_t limit = count == 0 ? INT32_MAX : count;
    int32_t next = 1;
    for (bool more = true; more && next < limit;) {
        int32_t* slot = count == 0 ? array : array + next;
        const int_item_result item = parse_int_item(text, slot);
        if (item == int_item_range) {
            more = expand_range(++text, slot, count, next);
        } else {
            next += item != int_item_none;
            more = item == int_item_comma;
        }
    }
    array[0] = next - 1;
    return text;
}

uint64_t parse_size_with_suffix(const char* text, const char** end) {
    uint64_t size = parse_unsigned(text, &text, detect_base);

    static constexpr char suffixes[] = "kmgtpe";
    for (int i = 0; suffixes[i] != '\0'; i++) {
        // Setting bit 0x20 makes a capital letter small. Each suffix is worth 10 more bits: "2M"
        // becomes 2 << 20, or 2097152.
        if ((*text | 0x20) == suffixes[i]) {
            size <<= 10 * (i + 1);
            text++;
            break;
        }
    }
    if (end)
        *end = text;
    return size;
}
