// The main line and the hand-off sequence, from the entry point.

#include "boot/memreserve.h"
#include "tables/event_log.h"
#include "tables/initrd.h"
#include "tables/screen.h"
#include "tables/seed.h"
#include "tests/host/support.h"
#include "tests/sim/audit.h"
#include "tests/sim/machines.h"
#include "tests/sim/trees.h"

namespace {

// Each name is also the console line expected. The first case makes no call fail, since "nokaslr"
// alone is the reason there; the others let the request for random bytes fail in two ways.
TEST(Entry, WithoutRandomBytesTheKernelTakesTheLastSlot) {
    const struct {
        const char* name;
        const char16_t* options;
        const char* failing_call;
        EFI_STATUS status;
        uint64_t alignment;
    } cases[] = {
        {"KASLR disabled on kernel command line", u"efi=debug nokaslr", "", 0, 2_MiB},
        {"EFI_RNG_PROTOCOL unavailable", u"efi=debug", "GetRNG", EFI_NOT_FOUND, 64_KiB},
        {"ERROR: efi_get_random_bytes() failed (0x8000000000000007)", u"efi=debug", "GetRNG",
         EFI_DEVICE_ERROR, 64_KiB},
    };
    for_each_case(cases, [](const auto& c) {
        sim_add_rng();
        sim_set_options(c.options);
        sim_fail(c.failing_call, c.status, 1);
        const sim_outcome outcome = audited_boot();
        ASSERT_TRUE(outcome.entered_kernel);

        // The inflater's work area was at the top, with a guard page below it.
        const uint64_t work_area = sim_calls_to("FreePages").at(0).at(0) + 60_KiB;
        // FreePages got the start of an allocation with 15 spare pages in front, hence the 60 KiB.
        // Below the work area come the guard page and then the kernel's 128 KiB. With the work
        // area at 0x7FFF0000 that leaves 0x7FFCF000, which rounds down to 0x7FFC0000 for 64 KiB
        // and to 0x7FE00000 for 2 MiB.
        EXPECT_EQ(outcome.kernel, round_down(work_area - 4_KiB - 128_KiB, c.alignment));
        EXPECT_EQ(tree_property(outcome.tree, "/chosen", "kaslr-seed"), std::nullopt);
        EXPECT_EQ(sim_console(), info_line("Decompressing Orvik Kernel...") + info_line(c.name) +
                                     info_line("Generating empty DTB") +
                                     info_line("Exiting boot services..."));
    });
}

TEST(Entry, FourRandomBytesChooseTheSlot) {
    const sim_rng& rng = sim_add_rng();
    // Copied before the boot, whose allocations may change the simulated map.
    const EFI_MEMORY_DESCRIPTOR memory = sim.regions[1];
    const sim_outcome outcome = audited_boot();

    ASSERT_EQ(sim_calls_to("GetRNG").at(0), (numbers{false, 4}));
    // The four bytes, taken as a fraction of 2^32, give the place within the region: 0x80000000 is
    // 0.5, so the kernel should lie about halfway up. The tolerance leaves room for alignment and
    // for memory already in use.
    const double fraction = read_unaligned<uint32_t>(rng.delivered[0].data()) / 0x1p32;
    EXPECT_NEAR(outcome.kernel - memory.PhysicalStart,
                fraction * memory.NumberOfPages * EFI_PAGE_SIZE, 256_KiB);
}

// The cases follow the boot's progress. "slot refused" lets the work area through and stops the
// second page allocation, the kernel's. The damaged byte is the first after the gzip header, where
// 0xFF names a block type that deflate does not have, so zlib reports -3. A stated size of 64 KiB
// is too small for the 128 KiB kernel: the output fills up before the stream ends, and the status
// is 0.
TEST(Entry, AFailedStepReturnsItsStatusAndHoldsNothing) {
    const struct {
        const char* name;
        void (*spoil)();
        EFI_STATUS status;
        std::string console;
    } cases[] = {
        {"no loaded image", [] { sim_fail("HandleProtocol", EFI_DEVICE_ERROR); }, EFI_DEVICE_ERROR,
         error_line("Failed to locate parent's loaded image protocol")},
        {"no work area", [] { sim_fail("AllocatePages", EFI_DEVICE_ERROR); }, EFI_DEVICE_ERROR, ""},
        {"no slot", [] { sim_set_inflated_size(1_GiB); }, EFI_OUT_OF_RESOURCES,
         error_line("Failed to allocate memory")},
        {"slot refused", [] { sim_fail("AllocatePages", EFI_NOT_FOUND, 2); }, EFI_NOT_FOUND,
         error_line("Failed to allocate memory")},
        {"damaged payload", [] { sim_payload()[10] = 0xFF; }, EFI_LOAD_ERROR,
         error_line("GZIP decompression failed with status -3")},
        {"longer than ISIZE", [] { sim_set_inflated_size(64_KiB); }, EFI_LOAD_ERROR,
         error_line("GZIP decompression failed with status 0")},
    };
    for_each_case(cases, [](const auto& c) {
        c.spoil();
        EXPECT_EQ(audited_boot().status, c.status);
        EXPECT_EQ(sim_console(), c.console);
        // Whatever was allocated before the failure must be given back, and no instruction may
        // have been recorded.
        EXPECT_THAT(sim.allocations, IsEmpty());
        EXPECT_THAT(sim.instructions, IsEmpty());
    });
}

// The opposite of "longer than ISIZE": the stream ends after 1000 bytes although 64 KiB are
// stated, and the unused room is no error.
TEST(Entry, APayloadShorterThanItsStatedSizeStillBoots) {
    sim_pack_kernel(noise(1000, 1), 64_KiB);
    sim_set_inflated_size(64_KiB);
    EXPECT_TRUE(audited_boot().entered_kernel);
}

TEST(Entry, ThePayloadIsNeverCopiedAndOnlyThreeBuffersAreEverHeld) {
    const sim_outcome outcome = audited_boot();
    numbers pages;
    for (const numbers& call : sim_calls_to("AllocatePages"))
        pages.push_back(call[2]);
    // In pages of 4 KiB: 64 KiB of work area, 128 KiB of kernel and 2 MiB of tree. The 15 extra
    // pages allow for moving a start up to a 64 KiB boundary.
    EXPECT_THAT(pages, ElementsAre(/*work area*/ 16 + 15, /*kernel*/ 32, /*tree*/ 512 + 15));

    // Keeps a large buffer from slipping past the page count above by coming from the pool.
    for (const numbers& call : sim_calls_to("AllocatePool"))
        EXPECT_LT(call[1], 4_KiB);
    for (const numbers& copy : sim_calls_to("CopyMem")) {
        // The differences are unsigned, so a source below the payload wraps to a huge number and
        // passes, as does one well beyond it. The check on the destination below works the same
        // way for the kernel's range.
        EXPECT_GE(copy[1] - address_of(sim_payload()), 64_KiB);
        EXPECT_GE(copy[0] - outcome.kernel, sim.kernel.size());
    }
}

TEST(Sequence, TheTablesAreInstalledInOrder) {
    fit_full_machine();
    const sim_outcome outcome = audited_boot();

    numbers installed;
    for (const numbers& call : sim_calls_to("InstallConfigurationTable"))
        installed.push_back(call[0]);
    // The exact order counts, and so does the number of tables: one more or one fewer fails the
    // test.
    EXPECT_THAT(installed, ElementsAre(screen_table_guid.Data1, event_log_table_guid.Data1,
                                       ORVIK_EFI_INITRD_MEDIA_GUID.Data1, seed_table_guid.Data1,
                                       memreserve_table_guid.Data1, /*final map*/ 0x800f683f));
    EXPECT_EQ(static_cast<screen_table*>(sim_table(screen_table_guid))->screen_width, 640);
    EXPECT_EQ(table_bytes(memreserve_table_guid), bytes(16));

    // The third page allocation is the ramdisk's, and the last value recorded for it is the
    // highest address allowed.
    const uint64_t ramdisk_top = sim_calls_to("AllocatePages").at(2).back();
    // With the kernel at 0x48200000, rounding down gives 0x40000000 and the limit is
    // 0x80003FFFFFFF, the last address allowed rather than the first one beyond.
    EXPECT_EQ(ramdisk_top, round_down(outcome.kernel, 1_GiB) + (1UL << 47) - 1);
}

// A machine without the table gets the virtual map, a table that leaves the service out prevents
// it, and "efi=novamap" prevents it even where the table would allow it. The kernel is entered in
// all four cases.
TEST(Sequence, TheFirmwaresPropertiesCanRuleOutTheVirtualMap) {
    const struct {
        const char* name;
        bytes properties;
        const char16_t* options;
        bool is_mapped;
    } cases[] = {
        {"no table", {}, u"", true},
        {"only that service", {1, 0, 8, 0, 0x80, 0, 0, 0}, u"", true},
        {"all but that service", {1, 0, 8, 0, 0x7F, 0xFF, 0xFF, 0xFF}, u"", false},
        {"the option goes first", {1, 0, 8, 0, 0x80, 0, 0, 0}, u"efi=novamap", false},
    };
    for_each_case(cases, [](const auto& c) {
        sim_add_processor_record(0, 1, {"eMAG"});
        sim_add_table(EFI_RT_PROPERTIES_TABLE_GUID, c.properties);
        sim_set_options(c.options);
        ASSERT_TRUE(audited_boot().entered_kernel);
        EXPECT_EQ(sim.virtual_map.has_value(), c.is_mapped);
    });
}

TEST(Memreserve, AnExistingTableStays) {
    sim_add_table(memreserve_table_guid, bytes(16, 1));
    ensure_memreserve_table();
    // With a table already there, not a single firmware call may be recorded, so nothing is
    // allocated or installed again.
    EXPECT_THAT(sim.calls, IsEmpty());
}

TEST(Memreserve, FailuresAreReported) {
    const struct {
        const char* name;
        const char* call;
    } cases[] = {{"Failed to allocate memreserve entry!", "AllocatePool"},
                 {"Failed to install memreserve config table!", "InstallConfigurationTable"}};
    // Each name is the message expected, and the console must hold nothing else. It is the one
    // sign of failure that the test looks at.
    for_each_case(cases, [](const auto& c) {
        sim_fail(c.call, EFI_OUT_OF_RESOURCES);
        ensure_memreserve_table();
        EXPECT_EQ(sim_console(), error_line(c.name));
    });
}

} // namespace
