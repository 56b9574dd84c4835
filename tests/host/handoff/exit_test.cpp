// The exit from boot services and the virtual map. audited_boot checks the hand-off itself.

#include "handoff/exit.h"

#include "tests/host/support.h"
#include "tests/sim/audit.h"

namespace {

// The processor record makes the boot go through SetVirtualAddressMap, so call this before booting
// in a test that looks at virtual addresses.
void ask_for_virtual_map() {
    sim_add_processor_record(0, 1, {"eMAG"});
    sim_set_options(u"quiet");
}

// Reads the map the way the kernel finds it: the descriptors follow directly after the record in
// the configuration table, and memory_map_size counts their bytes. The addresses come in map
// order, without the regions that are not for runtime.
numbers runtime_addresses_for_kernel() {
    const auto* record = static_cast<memory_map_record*>(sim_table(exit_memory_map_table));
    numbers addresses;
    for (const auto& region : read_descriptors(record + 1, record->memory_map_size)) {
        if (region.Attribute & EFI_MEMORY_RUNTIME)
            addresses.push_back(region.VirtualStart);
    }
    return addresses;
}

// As a firmware's timer might, just before the exit.
void add_runtime_regions_at_first_exit(int count) {
    // The hook runs before the call is logged, so an empty log marks the first exit. Regions added
    // at that moment change the map after its key was fetched, which makes the key stale. The
    // count is captured by value because the hook outlives this function.
    sim.before_call = [count](const std::string& name) {
        const bool is_first_exit = name == "ExitBootServices" && sim_calls_to(name).empty();
        for (int i = 0; is_first_exit && i < count; i++)
            sim_add_region(sim_runtime_region(3_GiB + i * 1_MiB, 4_KiB));
    };
}

TEST(Exit, AStaleKeyIsRetriedWithTheNewMap) {
    ask_for_virtual_map();
    add_runtime_regions_at_first_exit(1);
    ASSERT_TRUE(audited_boot().entered_kernel);
    // The machine starts with two runtime regions. A third address shows that the kernel got the
    // map fetched for the retry and not the first one.
    EXPECT_THAT(runtime_addresses_for_kernel(), ElementsAre(0x20003000, 0x20200000, 0x20500000));

    const std::vector<std::string> names = call_names();
    EXPECT_THAT(std::vector(names.end() - 5, names.end()),
                ElementsAre("GetMemoryMap", "ExitBootServices", "GetMemoryMap", "ExitBootServices",
                            "SetVirtualAddressMap"));
}

TEST(Exit, ThereIsOneRetryAndOnlyForAStaleKey) {
    // EFI_INVALID_PARAMETER is how the firmware reports a stale key, so it earns a second attempt.
    // Any other error would only repeat itself, and the first one is final.
    const struct {
        const char* name;
        EFI_STATUS status;
        size_t attempts;
    } cases[] = {{"always stale", EFI_INVALID_PARAMETER, 2}, {"refused", EFI_DEVICE_ERROR, 1}};
    for_each_case(cases, [](const auto& c) {
        sim_fail("ExitBootServices", c.status);
        EXPECT_EQ(audited_boot().status, EFI_LOAD_ERROR);
        EXPECT_EQ(sim_calls_to("ExitBootServices").size(), c.attempts);
        EXPECT_EQ(sim_console(), error_line("Exit boot services failed.") + handoff_failed);
        // After an attempt the firmware may have shut down some of its services, so the table is
        // left installed and not withdrawn.
        EXPECT_NE(sim_table(exit_memory_map_table), nullptr);
    });
}

TEST(Exit, AFailingCallbackWithdrawsTheMapUnlessAnExitWasTried) {
    // With 0 the callback fails before any exit, and both the table and its memory are released.
    // With 1 the first exit fails as stale, the callback fails on the retry, and both stay.
    for (int successes_left : {0, 1}) {
        sim_reset();
        sim_fail("ExitBootServices", EFI_INVALID_PARAMETER);
        // Copied first, because the callback counts successes_left down through its pointer.
        const size_t exits = successes_left;
        const exit_callback callback = [](memory_map_record*, void* left) {
            return (*static_cast<int*>(left))-- > 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
        };
        EXPECT_EQ(exit_with_final_memory_map(sim.image, &successes_left, callback),
                  EFI_DEVICE_ERROR);
        EXPECT_EQ(sim_calls_to("ExitBootServices").size(), exits);
        EXPECT_EQ(sim.tables.size(), exits);
        EXPECT_EQ(sim.allocations.size(), exits);
    }
}

TEST(VirtualMap, RegionsKeepTheirOffsetAndLargeOnesTheirAlignment) {
    ask_for_virtual_map();
    // Addresses are handed out upwards from 512 MiB. A region of at least 2 MiB that starts on a 2
    // MiB boundary gets such a boundary again. The others start at the next 64 KiB step and keep
    // their offset within it: the second region follows at 515 MiB and keeps its 12 KiB. The last
    // two miss the large alignment, one by its start and one by its size.
    sim.regions = {sim.regions[1],
                   sim_runtime_region(2_GiB, 3_MiB),
                   sim_runtime_region(2_GiB + 256_MiB + 12_KiB, 8_KiB),
                   sim_runtime_region(2_GiB + 512_MiB, 4_KiB),
                   sim_runtime_region(2_GiB + 768_MiB, 2_MiB),
                   sim_runtime_region(3_GiB + 64_KiB, 2_MiB + 4_KiB),
                   sim_runtime_region(4_GiB, 2_MiB - 4_KiB)};
    ASSERT_TRUE(audited_boot().entered_kernel);
    EXPECT_THAT(runtime_addresses_for_kernel(),
                ElementsAre(512_MiB, 515_MiB + 12_KiB, 515_MiB + 64_KiB, 516_MiB, 518_MiB,
                            520_MiB + 64_KiB));
}

TEST(VirtualMap, WithoutRuntimeRegionsItIsEmpty) {
    ask_for_virtual_map();
    sim.regions = {sim.regions[1]};
    ASSERT_TRUE(audited_boot().entered_kernel);
    // The call is still made, with a map of no entries. An unset optional would mean that it was
    // not made.
    EXPECT_THAT(sim.virtual_map, testing::Optional(IsEmpty()));
}

TEST(VirtualMap, WhenTheFirmwareRefusesItTheKernelIsTold) {
    ask_for_virtual_map();
    sim_fail("SetVirtualAddressMap", EFI_UNSUPPORTED);
    ASSERT_TRUE(audited_boot().entered_kernel);
    // There is no way back after the exit, so the boot goes on, and the highest address marks each
    // runtime region as not mapped.
    EXPECT_THAT(runtime_addresses_for_kernel(), ElementsAre(UINT64_MAX, UINT64_MAX));
}

TEST(VirtualMap, OneThatOutgrowsItsBufferNeverReachesTheFirmware) {
    // The buffer has room for the five regions that the map had early on, two of them runtime.
    const struct {
        int name; // How many runtime regions are added.
        // Two runtime regions and three more fill the five places. A fourth makes six, so the call
        // is left out and the addresses are marked as not mapped.
        bool fits;
    } cases[] = {{3, true}, {4, false}};
    for_each_case(cases, [](const auto& c) {
        ask_for_virtual_map();
        add_runtime_regions_at_first_exit(c.name);
        ASSERT_TRUE(sim_boot().entered_kernel);
        EXPECT_EQ(sim_calls_to("SetVirtualAddressMap").size(), c.fits ? 1 : 0);
        for (const uint64_t address : runtime_addresses_for_kernel())
            EXPECT_EQ(address != UINT64_MAX, c.fits);
    });
}

TEST(VirtualMap, NoBufferForItStopsTheBootWithThatStatus) {
    const struct {
        const char* name;
        size_t occurrence;
        // A failure to read the map comes back as EFI_LOAD_ERROR, while a failed pool allocation
        // keeps its own status. The message is the same for both.
        EFI_STATUS status;
    } cases[] = {{"GetMemoryMap", 3, EFI_LOAD_ERROR}, {"AllocatePool", 5, EFI_DEVICE_ERROR}};
    for_each_case(cases, [](const auto& c) {
        ask_for_virtual_map();
        sim_fail(c.name, EFI_DEVICE_ERROR, c.occurrence);
        EXPECT_EQ(audited_boot().status, c.status);
        EXPECT_EQ(sim_console(),
                  error_line("Unable to retrieve UEFI memory map.") + handoff_failed);
    });
}

} // namespace
