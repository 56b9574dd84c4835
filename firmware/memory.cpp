/*
 * Copies and fills memory through the boot services while boot_services() gives a table, and byte
 * by byte otherwise.
 */
#include "firmware/memory.h"

#include "firmware/system.h"

void* memmove(void* destination, const void* source, size_t length) {
    if (boot_services()) {
        boot_services()->CopyMem(destination, source, length);
        return destination;
    }

    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);
    // The unsigned difference wraps to a huge number when the destination lies below the source,
    // so one comparison is enough. Copying 8 bytes from 100 to 104 gives 4, and the copy runs
    // backwards lest it overwrite bytes not yet read.
    const bool starts_inside_source =
        reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from) < length;
    if (starts_inside_source) {
        for (size_t i = length; i > 0; i--)
            to[i - 1] = from[i - 1];
    } else {
        for (size_t i = 0; i < length; i++)
            to[i] = from[i];
    }
    return destination;
}

void* memset(void* destination, int value, size_t length) {
    const auto byte = static_cast<uint8_t>(value);
    if (boot_services()) {
        boot_services()->SetMem(destination, length, byte);
        return destination;
    }

    for (size_t i = 0; i < length; i++)
        static_cast<uint8_t*>(destination)[i] = byte;
    return destination;
}
