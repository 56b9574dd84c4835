/*
 * Checks the lookup of configuration tables by GUID and the values of some GUID constants. The
 * lookup test puts its own entries into the simulated system table. The other compares constants
 * with their text form, in which a wrong digit would show.
 */
#include "firmware/system.h"

#include <cstdio>

#include "tests/host/support.h"

namespace {

TEST(ConfigurationTables, TheFirstEntryWithTheWholeGuidWins) {
    EXPECT_EQ(find_config_table(EFI_DTB_TABLE_GUID), nullptr);

    EFI_GUID near_miss = EFI_DTB_TABLE_GUID;
    // Differs in the last byte alone, so a comparison that stops short of 16 bytes would return
    // the wrong table.
    near_miss.Data4[7]++;
    int tables[3] = {};
    EFI_CONFIGURATION_TABLE entries[] = {{near_miss, &tables[0]},
                                         {EFI_DTB_TABLE_GUID, &tables[1]},
                                         {EFI_DTB_TABLE_GUID, &tables[2]}};
    sim.system_table.ConfigurationTable = entries;
    sim.system_table.NumberOfTableEntries = 3;
    EXPECT_EQ(find_config_table(EFI_DTB_TABLE_GUID), &tables[1]);
    EXPECT_EQ(find_config_table(EFI_GLOBAL_VARIABLE), nullptr);
}

std::string text_of(const EFI_GUID& guid) {
    char text[40];
    const uint8_t* tail = guid.Data4;
    // The first three fields print as numbers and the last eight as single bytes, in the order
    // stored. That makes 36 characters and the terminating zero, which 40 bytes hold.
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1,
                  guid.Data2, guid.Data3, tail[0], tail[1], tail[2], tail[3], tail[4], tail[5],
                  tail[6], tail[7]);
    return text;
}

// The simulated firmware shares these, and no firmware in the boot tests would notice a wrong one.
TEST(Guids, ThoseThatNoRealFirmwareHereChecks) {
    EXPECT_EQ(text_of(EFI_MEMORY_ATTRIBUTE_PROTOCOL_GUID), "f4560cf6-40ec-4b4a-a192-bf1d57d0b189");
    EXPECT_EQ(text_of(EFI_CC_MEASUREMENT_PROTOCOL_GUID), "96751a3d-72f4-41a6-a794-ed5d0e67ae6b");
    EXPECT_EQ(text_of(EFI_CC_FINAL_EVENTS_TABLE_GUID), "dd4a4648-2de7-4665-964d-21d9ef5fb446");
    EXPECT_EQ(text_of(EFI_TCG2_FINAL_EVENTS_TABLE_GUID), "1e2ed096-30e2-4254-bd89-863bbef82325");
    EXPECT_EQ(text_of(EFI_RT_PROPERTIES_TABLE_GUID), "eb66918a-7eef-402a-842e-931d21c38ae9");
    EXPECT_EQ(text_of(EFI_CONSOLE_OUT_DEVICE_GUID), "d3b36f2c-d551-11d4-9a46-0090273fc14d");
    EXPECT_EQ(text_of(EFI_RNG_ALGORITHM_RAW), "e43176d7-b6e8-4827-b784-7ffdc4b68561");
}

} // namespace
