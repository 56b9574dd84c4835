// Arithmetic on addresses and sizes. The firmware maps memory one to one, so a physical address
// is also a pointer.
#pragma once

#include <stdint.h>

// The alignment is a power of two.
constexpr uint64_t round_down(uint64_t value, uint64_t alignment) {
    return value & ~(alignment - 1);
}

constexpr uint64_t round_up(uint64_t value, uint64_t alignment) {
    return round_down(value + alignment - 1, alignment);
}

template <typename number> constexpr number smaller_of(number a, number b) {
    return a < b ? a : b;
}

template <typename number> constexpr number larger_of(number a, number b) {
    return a > b ? a : b;
}

inline uint64_t address_of(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

template <typename record = void> record* pointer_to(uint64_t address) {
    return reinterpret_cast<record*>(address);
}

template <typename number> number read_unaligned(const void* place) {
    struct [[gnu::packed]] unaligned {
        number value;
    };
    return static_cast<const unaligned*>(place)->value;
}
