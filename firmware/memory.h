// Copy and fill for the image, its libraries and the compiler. The firmware does the work while
// boot services last; after that, byte loops do.
#pragma once

#include <stddef.h>

extern "C" {

// The linker script gives this routine the second name memcpy, so every copy may overlap.
void* memmove(void* destination, const void* source, size_t length);

void* memset(void* destination, int value, size_t length);
}
