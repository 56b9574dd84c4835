/*
 * Checks how fetch_memory_map obtains the memory map as one pool record, a 40-byte header with
 * room for descriptors behind it. It asks the firmware for the size, allocates with 32 descriptors
 * to spare and then reads the map. The tests compare the record and the configuration table, let
 * the map grow between the steps and make the size query misbehave.
 */
#include "firmware/memory_map.h"

#include "tests/host/support.h"

namespace {

TEST(MemoryMap, APrivateRecordTouchesNoTable) {
    memory_map_record* record = nullptr;
    ASSERT_EQ(fetch_memory_map(record, 0xFE), EFI_SUCCESS);

    const uint64_t size = sim.regions.size() * sim_descriptor_size;
    const uint64_t capacity = size + 32 * sim_descriptor_size;
    bytes header;
    append(header, size);
    append(header, sim_descriptor_size);
    append(header, sim_descriptor_version);
    // Padding between the 32-bit version and the 64-bit key, which keeps the junk that the pool
    // came with.
    header = header + bytes(4, sim_junk);
    append(header, sim.map_key);
    append(header, capacity);
    EXPECT_EQ(bytes_at(address_of(record), 40), header);
    EXPECT_EQ(sim.allocations.at(address_of(record)),
              (sim_allocation{40 + capacity, EfiLoaderData, true}));
    EXPECT_THAT(sim.tables, IsEmpty());
}

TEST(MemoryMap, AnInstalledRecordHasRoomFor32MoreDescriptors) {
    const struct {
        const char* name;
        int growth;
        EFI_STATUS status;
    } cases[] = {{"fits", 32, EFI_SUCCESS}, {"one more", 33, EFI_BUFFER_TOO_SMALL}};
    for_each_case(cases, [](const auto& c) {
        // Adds the regions at the allocation, after the size was asked for and before the map is
        // read. The spare room takes 32 of them, and a 33rd is too many.
        sim.before_call = [&](const std::string& name) {
            for (int i = 0; name == "AllocatePool" && i < c.growth; i++)
                sim_add_region(sim_free_region(4_GiB + i * 1_MiB, 4_KiB));
        };
        memory_map_record* record = nullptr;
        EXPECT_EQ(fetch_memory_map(record, 1), c.status);
        EXPECT_EQ(sim_table(exit_memory_map_table), record);
        EXPECT_EQ(sim.allocations.size(), c.status == EFI_SUCCESS ? 1 : 0);
        if (record)
            EXPECT_EQ(record->map_key, sim.map_key);
    });
}

TEST(MemoryMap, ASizeQueryMustAnswerThatTheBufferIsTooSmall) {
    for (const EFI_STATUS answer : {EFI_SUCCESS, EFI_DEVICE_ERROR}) {
        sim_reset();
        sim_fail("GetMemoryMap", answer);
        memory_map_record* record = nullptr;
        EXPECT_EQ(fetch_memory_map(record, 1), EFI_LOAD_ERROR);
        EXPECT_THAT(call_names(), ElementsAre("GetMemoryMap"));
    }
}

} // namespace
