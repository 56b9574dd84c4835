#pragma once

#include "firmware/efi.h"

constexpr uint32_t random_for_last_slot = UINT32_MAX;

// Allocates one of the aligned places (slots) where the size fits into free memory, each as likely
// as any other; only mirrored memory counts when it has a slot. The minimum is the lowest start,
// and never address 0; the maximum is the highest byte. On failure the address is not written.
// The pages are released with release_page_allocation.
EFI_STATUS alloc_at_random_slot(uint64_t size, uint64_t alignment, uint64_t& address,
                                uint32_t random, EFI_MEMORY_TYPE type, uint64_t minimum,
                                uint64_t maximum);
