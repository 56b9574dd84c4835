/*
 * Allocates aligned page buffers below a ceiling by over-allocating and returning the surplus at
 * once. The release rounds the size up as the allocation did, so the page counts agree.
 */
#include "firmware/pages.h"

#include "firmware/address.h"
#include "firmware/system.h"

static void free_pages(uint64_t address, uint64_t size) {
    if (size != 0)
        boot_services()->FreePages(address, size / EFI_PAGE_SIZE);
}

EFI_STATUS alloc_aligned_below(uint64_t size, uint64_t& address, uint64_t ceiling,
                               uint64_t alignment, EFI_MEMORY_TYPE type) {
    alignment = larger_of(alignment, allocation_granule);
    // The limit is exclusive. Taking the smaller ceiling before adding 1 keeps no_ceiling from
    // wrapping to 0; a limit of 0 means that no aligned block fits below the ceiling.
    const uint64_t limit = round_down(smaller_of(ceiling, allocation_ceiling) + 1, alignment);
    if (size > largest_allocation || limit == 0)
        return EFI_OUT_OF_RESOURCES;

    // AllocatePages knows no alignment: ask for more, and give back what lies around the buffer.
    const uint64_t kept = round_up(size, allocation_granule);
    // The base is page-aligned, so alignment costs at most this much. With 64 KiB alignment the
    // slack is 0xF000: a base of 0x13000 moves up to 0x20000, 0xD000 is freed below and 0x2000
    // above.
    const uint64_t slack = alignment - EFI_PAGE_SIZE;
    uint64_t base = limit - 1;
    const EFI_STATUS status = boot_services()->AllocatePages(
        AllocateMaxAddress, type, kept / EFI_PAGE_SIZE + slack / EFI_PAGE_SIZE, &base);
    if (status != EFI_SUCCESS)
        return status;

    address = round_up(base, alignment);
    const uint64_t slack_below = address - base;
    free_pages(base, slack_below);
    free_pages(address + kept, slack - slack_below);
    return EFI_SUCCESS;
}

EFI_STATUS alloc_pages_below(uint64_t size, uint64_t& address, uint64_t ceiling) {
    return alloc_aligned_below(size, address, ceiling, allocation_granule, EfiLoaderData);
}

void release_page_allocation(uint64_t size, uint64_t address) {
    free_pages(address, round_up(size, allocation_granule));
}
