/*
 * Lays out virtual addresses for the regions that the firmware's runtime services keep using. The
 * buffer is allocated first, and its size stays in a static variable that bounds the later
 * copying. The assignment then walks the memory map, writes addresses into the runtime regions and
 * collects those regions in the buffer. The invalidation marks the same regions in the map.
 */
#include "handoff/virtual_map.h"

#include "firmware/address.h"
#include "firmware/memory.h"
#include "firmware/system.h"
#include "options/flags.h"

// The largest page that a kernel may use, and the block that saves it a level of page tables.
constexpr uint64_t largest_page = 0x10000;
constexpr uint64_t block_size = 0x200000;

static uint64_t runtime_buffer_size;

EFI_STATUS allocate_runtime_descriptor_buffer(EFI_MEMORY_DESCRIPTOR*& buffer,
                                              uint64_t& descriptor_size,
                                              uint32_t& descriptor_version) {
    const EFI_STATUS status =
        query_memory_map_size(runtime_buffer_size, descriptor_size, descriptor_version);
    if (status != EFI_SUCCESS)
        return status;
    return allocate_pool(EfiLoaderData, runtime_buffer_size, buffer);
}

// The region keeps its offset within the largest page, so that any kernel can map it.
static uint64_t take_virtual_address(const EFI_MEMORY_DESCRIPTOR& region, uint64_t& next) {
    // With next at 0x20000000, a region of 2 pages at 0x12345000 has offset 0x5000 and span
    // 0x7000. It gets 0x20005000, and next becomes 0x20007000, which is rounded up to 0x20010000
    // or more for the region after it.
    const uint64_t offset = region.PhysicalStart % largest_page;
    const uint64_t span = offset + region.NumberOfPages * EFI_PAGE_SIZE;
    const bool suits_blocks = region.PhysicalStart % block_size == 0 && span >= block_size;

    const uint64_t base = round_up(next, suits_blocks ? block_size : largest_page);
    next = base + span;
    return base + offset;
}

void assign_runtime_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, uint64_t map_size,
                                      uint64_t descriptor_size, EFI_MEMORY_DESCRIPTOR* buffer,
                                      int32_t& count) {
    count = 0;
    uint64_t next = virtual_map_start;
    // Steps by the firmware's descriptor size, which may be larger than the structure known here.
    for (uint64_t offset = 0; offset < map_size; offset += descriptor_size) {
        EFI_MEMORY_DESCRIPTOR& region = descriptor_at(map, offset);
        if (!(region.Attribute & EFI_MEMORY_RUNTIME))
            continue;
        // The physical address stays in place when the map is skipped, or when the buffer has no
        // room for this region.
        region.VirtualStart = region.PhysicalStart;
        if (skip_virtual_map)
            continue;

        // Checked before the copy, since the map may have grown after the buffer was sized.
        const uint64_t used = count * descriptor_size;
        if (used + descriptor_size > runtime_buffer_size) {
            count = virtual_map_outgrown;
            return;
        }
        region.VirtualStart = take_virtual_address(region, next);
        memmove(&descriptor_at(buffer, used), &region, descriptor_size);
        count++;
    }
}

void invalidate_runtime_virtual_addresses(memory_map_record& map) {
    for (uint64_t offset = 0; offset < map.memory_map_size; offset += map.descriptor_size) {
        EFI_MEMORY_DESCRIPTOR& region = descriptor_at(descriptors_of(map), offset);
        if (region.Attribute & EFI_MEMORY_RUNTIME)
            region.VirtualStart = UINT64_MAX;
    }
}
