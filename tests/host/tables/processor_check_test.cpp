/*
 * Checks how the processor record of the firmware decides skip_virtual_map. A record is recognised
 * by its id or by its version string, and the flag is then cleared; otherwise it is set, also when
 * no record can be read. A warning on the console goes with a recognised processor.
 */
#include "tables/processor_check.h"

#include "options/flags.h"
#include "tests/host/support.h"

namespace {

TEST(ProcessorCheck, OnlyARecognisedProcessorKeepsTheVirtualMap) {
    const struct {
        const char* name;
        uint32_t id;
        // Number of the version string, counted from 1, where 0 means none. With two strings, 2
        // picks "eMAG 8180", 3 lands on the empty string that ends the set, and 255 must not lead
        // the search beyond it.
        uint8_t version;
        std::vector<std::string> strings;
        bool is_recognised;
    } cases[] = {
        {"first id", 0x0A160001, 0, {}, true},
        {"second id, middle bits masked", 0x0A16FFF2, 1, {"other"}, true},
        {"the next id", 0x0A160003, 1, {"other"}, false},
        {"another maker", 0x0A170001, 1, {"other"}, false},
        {"by version", 0, 2, {"maker", "eMAG 8180"}, true},
        {"by the other version", 0, 1, {"Ampere(TM) Altra(TM) Processor Q80"}, true},
        {"a word between", 0, 1, {"Ampere(TM) Altra(TM) Max Processor"}, false},
        {"another case", 0, 1, {"EMAG"}, false},
        {"no version", 0, 0, {"eMAG"}, false},
        {"the string that ends the set", 0, 3, {"eMAG", "eMAG"}, false},
        {"beyond the set", 0, 255, {"eMAG", "eMAG"}, false},
    };
    for_each_case(cases, [](const auto& c) {
        sim_add_processor_record(c.id, c.version, c.strings);
        EXPECT_EQ(probe_platform_quirks(), EFI_SUCCESS);
        // Checking the flag in both directions also catches a probe that leaves it unchanged.
        EXPECT_EQ(skip_virtual_map, !c.is_recognised);
        EXPECT_EQ(sim_console(), c.is_recognised
                                     ? warning_line("Working around broken SetVirtualAddressMap()")
                                     : "");
    });
}

TEST(ProcessorCheck, WithoutARecordTheVirtualMapIsSkipped) {
    const struct {
        const char* name;
    } cases[] = {{"LocateProtocol"}, {"GetNext"}};
    for_each_case(cases, [](const auto& c) {
        // This id would be recognised, so the flag can be true only because the record was not
        // reached.
        sim_add_processor_record(0x0A160001, 0, {});
        sim_fail(c.name, EFI_NOT_FOUND);
        EXPECT_EQ(probe_platform_quirks(), EFI_SUCCESS);
        EXPECT_TRUE(skip_virtual_map);
    });
}

} // namespace
