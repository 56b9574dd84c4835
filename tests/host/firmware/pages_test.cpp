/*
 * Checks page allocation in 64 KiB units on top of firmware that deals in 4 KiB pages. The
 * allocator asks for spare pages to be sure of an aligned start and gives back what lies outside
 * the aligned part. A release takes the same unrounded size as the request and has to round it
 * alike.
 */
#include "firmware/pages.h"

#include "tests/host/support.h"

namespace {

TEST(Pages, ExactlyTheAlignedPartStaysWhereverTheFirmwareStarts) {
    // Sixteen steps of 4 KiB cover the page offsets within one 64 KiB unit.
    for (uint64_t extra_pages = 0; extra_pages < 16; extra_pages++) {
        SCOPED_TRACE(extra_pages);
        sim_reset();
        sim.regions = {sim_free_region(1_GiB, 1_MiB + extra_pages * 4_KiB)};

        uint64_t address = 0;
        ASSERT_EQ(alloc_pages_below(64_KiB + 1, address, no_ceiling), EFI_SUCCESS);
        EXPECT_EQ(address % 64_KiB, 0);
        EXPECT_THAT(sim.allocations,
                    ElementsAre(std::pair(address, sim_allocation{128_KiB, EfiLoaderData, false})));

        release_page_allocation(64_KiB + 1, address);
        EXPECT_THAT(sim.allocations, IsEmpty());
    }
}

TEST(Pages, WhatTheFirmwareIsAsked) {
    const struct {
        const char* name;
        uint64_t size, ceiling, alignment;
        // One byte rounds to 16 pages, and 15 more guarantee a 64 KiB boundary; 2 MiB alignment
        // needs 511 more. The top is the last byte before the highest aligned address that the
        // ceiling allows, so 2 GiB + 5 gives 2 GiB - 1.
        uint64_t pages, top;
    } cases[] = {
        {"no ceiling", 1, no_ceiling, 0, 31, 0xFFFFFFFFFFFF},
        {"aligned ceiling", 1, 2_GiB - 1, 4_KiB, 31, 2_GiB - 1},
        {"odd ceiling", 1, 2_GiB + 5, 64_KiB, 31, 2_GiB - 1},
        {"large alignment", 1, 2_GiB + 1_MiB, 2_MiB, 16 + 511, 2_GiB - 1},
        {"size 0", 0, no_ceiling, 0, 15, 0xFFFFFFFFFFFF},
    };
    for_each_case(cases, [](const auto& c) {
        sim.regions = {sim_free_region(1_GiB, 4_GiB)};
        uint64_t address = 1;
        ASSERT_EQ(alloc_aligned_below(c.size, address, c.ceiling, c.alignment, EfiLoaderCode),
                  EFI_SUCCESS);
        EXPECT_THAT(sim_calls_to("AllocatePages"),
                    ElementsAre(numbers{AllocateMaxAddress, EfiLoaderCode, c.pages, c.top}));
        EXPECT_EQ(address % std::max(c.alignment, 64_KiB), 0);

        release_page_allocation(c.size, address);
        EXPECT_THAT(sim.allocations, IsEmpty());
    });
}

TEST(Pages, AFailureHoldsNothingAndLeavesTheAddress) {
    const struct {
        const char* name;
        uint64_t size, ceiling;
        EFI_STATUS status;
    } cases[] = {
        {"the firmware's status", 1, no_ceiling, EFI_NOT_FOUND},
        {"the largest size that rounds", 0 - 64_KiB, no_ceiling, EFI_NOT_FOUND},
        {"rounding wraps", 0 - 64_KiB + 1, no_ceiling, EFI_OUT_OF_RESOURCES},
        {"all ones", UINT64_MAX, no_ceiling, EFI_OUT_OF_RESOURCES},
        {"no aligned room under the ceiling", 1, 100, EFI_OUT_OF_RESOURCES},
    };
    for_each_case(cases, [](const auto& c) {
        // EFI_NOT_FOUND thus means that the firmware was asked, and EFI_OUT_OF_RESOURCES that the
        // request was turned down before. 2^64 - 64 KiB is already a multiple of 64 KiB, while one
        // byte more would round up to 2^64, which is 0 in 64 bits.
        sim_fail("AllocatePages", EFI_NOT_FOUND);
        uint64_t address = 7;
        EXPECT_EQ(alloc_pages_below(c.size, address, c.ceiling), c.status);
        EXPECT_EQ(address, 7);
        EXPECT_THAT(sim.allocations, IsEmpty());
    });
}

} // namespace
