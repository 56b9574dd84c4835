// Page buffers: aligned to 64 KiB and sized in units of it, so that they suit a kernel of any
// page size. A holder keeps the address and the size that it asked for; nothing else records them.
#pragma once

#include "firmware/efi.h"

constexpr uint64_t allocation_granule = 0x10000;
constexpr uint64_t allocation_ceiling = 0xFFFFFFFFFFFF;
constexpr uint64_t no_ceiling = UINT64_MAX;

// The largest size that can be rounded up to the granule without wrapping.
constexpr uint64_t largest_allocation = 0 - allocation_granule;

// The last byte of the buffer lies at or below the ceiling. On failure nothing is held and the
// address is not written.
EFI_STATUS alloc_aligned_below(uint64_t size, uint64_t& address, uint64_t ceiling,
                               uint64_t alignment, EFI_MEMORY_TYPE type);

// The same, as EfiLoaderData aligned to the granule.
EFI_STATUS alloc_pages_below(uint64_t size, uint64_t& address, uint64_t ceiling);

// A size of 0 releases nothing.
void release_page_allocation(uint64_t size, uint64_t address);
