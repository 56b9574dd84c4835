/*
 * Checks how a loaded image is made ready to run: its code is cleaned from the data cache where
 * needed, the instruction cache is invalidated, and memory attributes are set for code and data.
 * The tests set simulated registers or attributes, call the routine and compare the recorded
 * instructions and firmware calls. The first 64 KiB of the image is code and the rest is data.
 */
#include "boot/protection.h"

#include "tests/host/support.h"

namespace {

constexpr uint64_t base = 0x10000;

TEST(Caches, TheCodeIsCleanedWhereTheProcessorNeedsIt) {
    constexpr uint64_t louis = 1 << 21;
    constexpr uint64_t loc = 4 << 24;
    constexpr uint64_t louu = 4 << 27;
    // The line size is 4 bytes shifted left by bits 16 to 19 of ctr: 4 gives 64 bytes and 5 gives
    // 128, so 64 KiB of code takes 1024 or 512 lines. Bit 28 makes the clean unnecessary, as does
    // a zero loc, or louis and louu both zero.
    const struct {
        const char* name;
        uint64_t ctr, clidr;
        const char* clean;
    } cases[] = {
        {"64-byte lines", 4 << 16, loc | louis, "dc civac: 1024 lines of 64 from 65536"},
        {"128-byte lines", 0x8455C004, loc | louu, "dc civac: 512 lines of 128 from 65536"},
        {"IDC", 1 << 28, loc | louis, nullptr},
        {"no level of coherence", 0, louis | louu, nullptr},
        {"no level of unification", 0, loc, nullptr},
    };
    for_each_case(cases, [](const auto& c) {
        sim.ctr_el0 = c.ctr;
        sim.clidr_el1 = c.clidr;
        prepare_image_for_execution(base, 1_MiB);
        if (c.clean)
            EXPECT_THAT(sim.instructions,
                        ElementsAre(c.clean, "dsb ish", "ic ialluis", "dsb ish", "isb"));
        else
            EXPECT_THAT(sim.instructions, ElementsAre("ic ialluis", "dsb ish", "isb"));
        EXPECT_EQ(sim_console(), "");
    });
}

const numbers code_read_only = {base, 64_KiB, EFI_MEMORY_RO};

TEST(Protection, AnExecutableImageLosesThatRightOnItsData) {
    sim_add_memory_attributes(0);
    prepare_image_for_execution(base, 68_KiB);
    EXPECT_THAT(sim_calls_to("GetMemoryAttributes"), ElementsAre(numbers{base, 68_KiB}));
    EXPECT_THAT(sim_calls_to("SetMemoryAttributes"),
                ElementsAre(code_read_only, numbers{base + 64_KiB, 4_KiB, EFI_MEMORY_XP}));
    EXPECT_THAT(sim_calls_to("ClearMemoryAttributes"), IsEmpty());
}

TEST(Protection, ANonExecutableImageGainsThatRightOnItsCode) {
    // The data is already non-executable here, so only the code needs a change.
    sim_add_memory_attributes(EFI_MEMORY_XP);
    prepare_image_for_execution(base, 68_KiB);
    EXPECT_THAT(sim_calls_to("SetMemoryAttributes"), ElementsAre(code_read_only));
    EXPECT_THAT(sim_calls_to("ClearMemoryAttributes"),
                ElementsAre(numbers{base, 64_KiB, EFI_MEMORY_XP}));
}

TEST(Protection, AFailingCallWarnsAndIsTheLast) {
    const struct {
        // Also the text of the expected warning.
        const char* name;
        uint64_t attributes;
        const char* call;
        size_t occurrence;
    } cases[] = {
        {"Failed to retrieve memory attributes for image region: 0x8000000000000003", 0,
         "GetMemoryAttributes", 1},
        {"Failed to remap code region read-only", 0, "SetMemoryAttributes", 1},
        {"Failed to remap data region non-executable", 0, "SetMemoryAttributes", 2},
        {"Failed to remap code region executable", EFI_MEMORY_XP, "ClearMemoryAttributes", 1},
    };
    for_each_case(cases, [](const auto& c) {
        sim_add_memory_attributes(c.attributes);
        sim_fail(c.call, EFI_UNSUPPORTED, c.occurrence);
        protect_kernel_image(base, 68_KiB, 64_KiB);
        EXPECT_EQ(sim_console(), warning_line(c.name));

        // The warning is itself printed through a firmware call after the failure, so it has to go
        // before the last call can be compared.
        std::erase_if(sim.calls, [](const sim_call& call) { return call.name == "OutputString"; });
        EXPECT_TRUE(sim.calls.back().failed_on_purpose);
    });
}

} // namespace
