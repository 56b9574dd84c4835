// Page buffers: aligned to 64 KiB and sized in units of it, so that they suit a kernel of any
// page size. There is no bookkeeping: release a buffer with the size that it was allocated with.
#pragma once

#include "firmware/efi.h"

constexpr uint64_t allocation_granule = 0x10000;
constexpr uint64_t allocation_ceiling = 0xFFFFFFFFFFFF;
constexpr uint64_t no_ceiling = UINT64_MAX;

// The largest size that can be rounded up to the granule without wrapping.
constexpr uint64_t largest_allocation = 0 - allocation_granule;

// The ceiling is inclusive. A failure leaves the address as it was.
EFI_STATUS alloc_aligned_below(uint64_t size, uint64_t& address, uint64_t ceiling,
                               uint64_t alignment, EFI_MEMORY_TYPE type);

// The same, as EfiLoaderData aligned to the granule.
EFI_STATUS alloc_pages_below(uint64_t size, uint64_t& address, uint64_t ceiling);

// A size of 0 releases nothing.
void release_page_allocation(uint64_t size, uint64_t address);
