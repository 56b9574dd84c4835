/*
 * Implements the string routines as plain byte loops. The unbounded forms pass SIZE_MAX to the
 * bounded ones, and strstr is built on starts_with.
 */
#include "firmware/string.h"

#include <stdint.h>

size_t strlen(const char* text) {
    return strnlen(text, SIZE_MAX);
}

size_t strnlen(const char* text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != '\0')
        length++;
    return length;
}

int strcmp(const char* left, const char* right) {
    return strncmp(left, right, SIZE_MAX);
}

int strncmp(const char* left, const char* right, size_t limit) {
    for (size_t i = 0; i < limit; i++) {
        // Stopping at a shared terminator keeps the loop inside both strings. The difference is
        // taken between unsigned bytes, so 0x80 and above sort after ASCII whatever the sign of
        // char.
        if (left[i] != right[i] || left[i] == '\0')
            return static_cast<uint8_t>(left[i]) - static_cast<uint8_t>(right[i]);
    }
    return 0;
}

char* strstr(const char* text, const char* wanted) {
    // The match is tested before the end of the text, so an empty wanted string is found even in
    // an empty text.
    for (; !starts_with(text, wanted); text++) {
        if (*text == '\0')
            return nullptr;
    }
    return const_cast<char*>(text);
}

char* strrchr(const char* text, int wanted) {
    const char* last = nullptr;
    // The body runs for the terminator too, so a search for '\0' gives the end of the string.
    do {
        if (*text == static_cast<char>(wanted))
            last = text;
    } while (*text++ != '\0');
    return const_cast<char*>(last);
}

void* memchr(const void* bytes, int wanted, size_t length) {
    const auto* start = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; i++) {
        if (start[i] == static_cast<uint8_t>(wanted))
            return const_cast<uint8_t*>(start + i);
    }
    return nullptr;
}

int memcmp(const void* left, const void* right, size_t length) {
    const auto* left_bytes = static_cast<const uint8_t*>(left);
    const auto* right_bytes = static_cast<const uint8_t*>(right);
    for (size_t i = 0; i < length; i++) {
        if (left_bytes[i] != right_bytes[i])
            return left_bytes[i] - right_bytes[i];
    }
    return 0;
}

bool starts_with(const char* text, const char* prefix) {
    // A text shorter than the prefix differs at its terminator, which ends the comparison there.
    return strncmp(text, prefix, strlen(prefix)) == 0;
}
