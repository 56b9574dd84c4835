/*
 * Picks a random aligned address in two walks over a private memory map, then asks the firmware
 * for exactly that address. The first walk counts the slots of each region; the second subtracts
 * these counts from a scaled random number until it falls inside a region. Both walks must use the
 * same map and the same slot_rule, or the stored counts would not match the computed addresses.
 */
#include "boot/placement.h"

#include "firmware/address.h"
#include "firmware/memory_map.h"
#include "firmware/pages.h"
#include "firmware/system.h"
#include "options/flags.h"

namespace {

// The alignment must be a power of two, as the rounding masks and the shift in count_slots rely on
// it. Both limits are inclusive.
struct slot_rule {
    uint64_t size;
    uint64_t alignment;
    uint64_t minimum;
    uint64_t maximum;
};

struct slot_totals {
    uint64_t all;
    uint64_t mirrored;
};

} // namespace

static bool may_hold_kernel(const EFI_MEMORY_DESCRIPTOR& region) {
    if (region.Type != EfiConventionalMemory || (region.Attribute & EFI_MEMORY_HOT_PLUGGABLE))
        return false;
    return !(soft_reserved_respected() && (region.Attribute & EFI_MEMORY_SP));
}

static bool is_mirrored(const EFI_MEMORY_DESCRIPTOR& region) {
    return region.Attribute & EFI_MEMORY_MORE_RELIABLE;
}

static uint64_t first_slot(const EFI_MEMORY_DESCRIPTOR& region, const slot_rule& rule) {
    return round_up(larger_of(region.PhysicalStart, rule.minimum), rule.alignment);
}

static uint64_t count_slots(const EFI_MEMORY_DESCRIPTOR& region, const slot_rule& rule) {
    const uint64_t last_byte =
        smaller_of(region.PhysicalStart + region.NumberOfPages * EFI_PAGE_SIZE - 1, rule.maximum);
    // Without the size test the subtraction below could wrap around and yield slots that do not
    // exist.
    if (!may_hold_kernel(region) || last_byte < rule.size)
        return 0;

    const uint64_t first = first_slot(region, rule);
    // A region from 0x100000 to 0x1FFFFF with size 0x80000 and alignment 0x10000 has its last slot
    // at 0x180000, which makes (0x80000 >> 16) + 1 = 9 slots.
    const uint64_t last = round_down(last_byte - (rule.size - 1), rule.alignment);
    return first > last ? 0 : ((last - first) >> __builtin_ctzl(rule.alignment)) + 1;
}

// The map is a private copy, so each region keeps its count in its VirtualStart.
static slot_totals store_slot_counts(memory_map_record& map, const slot_rule& rule) {
    slot_totals totals = {};
    for (uint64_t offset = 0; offset < map.memory_map_size; offset += map.descriptor_size) {
        EFI_MEMORY_DESCRIPTOR& region = descriptor_at(descriptors_of(map), offset);
        const uint64_t slots = count_slots(region, rule);
        region.VirtualStart = slots;
        totals.all += slots;
        if (is_mirrored(region))
            totals.mirrored += slots;
    }
    return totals;
}

static bool choose_slot(memory_map_record& map, const slot_rule& rule, uint32_t random,
                        uint64_t& slot) {
    const slot_totals totals = store_slot_counts(map, rule);
    const bool only_mirrored = totals.mirrored != 0;
    // Scales without a division. Below the 48-bit ceiling the count needs only 32 bits.
    uint64_t target = (random * (only_mirrored ? totals.mirrored : totals.all)) >> 32;

    for (uint64_t offset = 0; offset < map.memory_map_size; offset += map.descriptor_size) {
        const EFI_MEMORY_DESCRIPTOR& region = descriptor_at(descriptors_of(map), offset);
        if (only_mirrored && !is_mirrored(region))
            continue;
        const uint64_t slots = region.VirtualStart;
        if (target < slots) {
            slot = first_slot(region, rule) + target * rule.alignment;
            return true;
        }
        // With a target of 12 and regions of 9 and 5 slots, the first region lowers the target to
        // 3 and the second gives its fourth slot.
        target -= slots;
    }
    // Reached when there is no slot at all, since the scaled target is otherwise below the total.
    return false;
}

EFI_STATUS alloc_at_random_slot(uint64_t size, uint64_t alignment, uint64_t& address,
                                uint32_t random, EFI_MEMORY_TYPE type, uint64_t minimum,
                                uint64_t maximum) {
    [[gnu::cleanup(release_pool_ref)]] memory_map_record* map = nullptr;
    EFI_STATUS status = fetch_memory_map(map, memory_map_private);
    if (status != EFI_SUCCESS)
        return status;

    alignment = larger_of(alignment, allocation_granule);
    // A minimum of 0 becomes the alignment, which is the lowest aligned address above 0.
    const slot_rule rule = {round_up(size, allocation_granule), alignment,
                            minimum == 0 ? alignment : minimum, maximum};
    uint64_t slot = 0;
    if (!choose_slot(*map, rule, random, slot))
        return EFI_OUT_OF_RESOURCES;

    status =
        boot_services()->AllocatePages(AllocateAddress, type, rule.size / EFI_PAGE_SIZE, &slot);
    if (status == EFI_SUCCESS)
        address = slot;
    return status;
}
