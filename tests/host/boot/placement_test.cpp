/*
 * Checks which address alloc_at_random_slot picks from a given memory map. A test writes the map
 * into sim.regions; place() then runs the allocator, checks that status, address and recorded
 * allocation agree, releases the memory and returns the address. The random number is passed in,
 * so the winning slot is known in advance.
 */
#include "boot/placement.h"

#include "firmware/pages.h"
#include "options/flags.h"
#include "tests/host/support.h"

namespace {

constexpr uint32_t first = 0;
constexpr uint32_t last = 0xFFFFFFFF;
// Not a multiple of 64 KiB, so it can't be a slot. An address that still holds it shows that
// nothing was placed.
constexpr uint64_t nowhere = 7;

EFI_MEMORY_DESCRIPTOR free_at(uint64_t start, uint64_t size) {
    return sim_free_region(start, size);
}

EFI_MEMORY_DESCRIPTOR mirrored_at(uint64_t start, uint64_t size) {
    return sim_free_region(start, size, EFI_MEMORY_MORE_RELIABLE);
}

// Places just under 1 MiB.
uint64_t place(uint32_t random, uint64_t alignment = 0, uint64_t minimum = 0,
               uint64_t maximum = allocation_ceiling) {
    uint64_t address = nowhere;
    const EFI_STATUS status = alloc_at_random_slot(1_MiB - 1, alignment, address, random,
                                                   EfiLoaderCode, minimum, maximum);
    EXPECT_EQ(status, address == nowhere ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS);

    decltype(sim.allocations) expected;
    if (address != nowhere)
        expected[address] = {1_MiB, EfiLoaderCode, false};
    EXPECT_EQ(sim.allocations, expected);
    release_page_allocation(address == nowhere ? 0 : 1_MiB, address);
    return address;
}

TEST(Placement, ChoosesTheSlot) {
    // Slots are counted in map order, not by address, so the last one can lie in the lower region:
    // 1 GiB + 2 MiB - 1 MiB = 1025 MiB. In the unaligned case the first 64 KiB boundary comes 60
    // KiB into the region, which leaves too little for the image.
    const struct {
        const char* name;
        std::vector<EFI_MEMORY_DESCRIPTOR> regions;
        uint32_t random;
        uint64_t address;
    } cases[] = {
        {"never address zero", {free_at(0, 1_GiB)}, first, 64_KiB},
        {"the last in map order", {free_at(4_GiB, 1_GiB), free_at(1_GiB, 2_MiB)}, last, 1025_MiB},
        {"an exact fit", {free_at(1_GiB, 1_MiB)}, 12345, 1_GiB},
        {"one page short", {free_at(1_GiB, 1_MiB - 4_KiB)}, last, nowhere},
        {"large enough only unaligned", {free_at(1_GiB + 4_KiB, 1_MiB)}, last, nowhere},
        {"smaller than the kernel, at zero", {free_at(0, 512_KiB)}, last, nowhere},
        {"48 address bits", {free_at(0, 1UL << 50)}, last, (1UL << 48) - 1_MiB},
        {"mirrored memory wins", {free_at(1_GiB, 1_GiB), mirrored_at(4_GiB, 2_MiB)}, first, 4_GiB},
        {"unless too small", {mirrored_at(1_GiB, 4_KiB), free_at(4_GiB, 1_MiB)}, first, 4_GiB},
        {"hot-pluggable", {sim_free_region(1_GiB, 1_GiB, EFI_MEMORY_HOT_PLUGGABLE)}, last, nowhere},
        {"in use", {sim_runtime_region(1_GiB, 1_GiB)}, last, nowhere},
    };
    for_each_case(cases, [](const auto& c) {
        sim.regions = c.regions;
        EXPECT_EQ(place(c.random), c.address);
    });
}

TEST(Placement, EverySlotIsEquallyLikely) {
    // One slot here and three there, 64 KiB apart, make four, so each owns a quarter of the 32-bit
    // range: 0x40000000 and 0x7FFFFFFF must both give 2 GiB.
    sim.regions = {free_at(1_GiB, 1_MiB), free_at(2_GiB, 1_MiB + 128_KiB)};
    const uint64_t slots[] = {1_GiB, 2_GiB, 2_GiB + 64_KiB, 2_GiB + 128_KiB};
    for (uint32_t quarter = 0; quarter < 4; quarter++) {
        EXPECT_EQ(place(quarter << 30), slots[quarter]);
        EXPECT_EQ(place((quarter << 30) | 0x3FFFFFFF), slots[quarter]);
    }
}

TEST(Placement, KeepsTheAlignmentAndTheLimits) {
    sim.regions = {free_at(1_GiB, 1_GiB)};
    EXPECT_EQ(place(last, 2_MiB), 2_GiB - 2_MiB);
    EXPECT_EQ(place(first, 2_MiB, 1_GiB + 1), 1_GiB + 2_MiB);
    // At 1 GiB + 1 MiB the image, rounded to 1 MiB, would end one byte past the maximum, so the
    // slot 64 KiB lower is the last. The unrounded size would just have fitted.
    EXPECT_EQ(place(last, 0, 0, 1_GiB + 2_MiB - 2), 1_GiB + 1_MiB - 64_KiB);
}

TEST(Placement, SoftReservedMemoryIsUsedOnlyOnRequest) {
    sim.regions = {sim_free_region(1_GiB, 1_GiB, EFI_MEMORY_SP)};
    EXPECT_EQ(place(first), nowhere);
    ignore_soft_reserved = true;
    EXPECT_EQ(place(first), 1_GiB);
}

} // namespace
