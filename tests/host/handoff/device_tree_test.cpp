/*
 * Boots a simulated machine with a device tree from a file, from the firmware's table or from
 * neither, and checks the tree that the kernel gets or the error that stops the boot. A test first
 * arranges volumes, tables, options and failures in the shared simulation, then calls
 * audited_boot, then reads the outcome and the console. Trees that are damaged on purpose start
 * from a good sample, so that a single defect decides the result.
 */
#include <libfdt.h>
#include <sys/mman.h>

#include "tests/host/support.h"
#include "tests/sim/audit.h"
#include "tests/sim/trees.h"

namespace {

const std::string not_constructed = error_line("Unable to construct new device tree.");

// Works on its own copy, so the good tree stays usable. The first byte belongs to the magic
// number, so the header check fails at once.
bytes with_bad_magic(bytes tree) {
    tree[0]++;
    return tree;
}

TEST(DeviceTree, TheSourceIsAFileOrTheFirmwaresTreeOrNothing) {
    // The first dtb= wins over the second. An empty file counts as no file and leads to the
    // firmware's tree, and a firmware tree with a bad header is passed over for a generated one,
    // which has no model.
    const struct {
        const char* name;
        const char16_t* options;
        bytes firmware_tree;
        std::optional<std::string> model;
    } cases[] = {
        {"Using DTB from command line", u"dtb=one dtb=two", sample_tree("firmware"), "one"},
        {"Using DTB from configuration table", u"dtb=empty", sample_tree("firmware"), "firmware"},
        {"Generating empty DTB", u"", {}, std::nullopt},
        {"ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...", u"",
         with_bad_magic(sample_tree("firmware")), std::nullopt},
    };
    for_each_case(cases, [](const auto& c) {
        sim_add_own_volume(
            {{u"one", {sample_tree("one")}}, {u"two", {sample_tree("two")}}, {u"empty", {}}});
        sim_add_table(EFI_DTB_TABLE_GUID, c.firmware_tree);
        // The case names double as expected messages, which are printed at the debug level but not
        // by default.
        sim_set_options(std::u16string(u"efi=debug ") + c.options);

        const sim_outcome outcome = audited_boot();
        ASSERT_TRUE(outcome.entered_kernel);
        EXPECT_THAT(sim_console(), HasSubstr(info_line(c.name)));
        EXPECT_EQ(tree_text(outcome.tree, "/", "model"), c.model);
        // A generated tree has both cell counts set to 2. The samples have neither, and nothing
        // may be added to them.
        for (const char* cells : {"#address-cells", "#size-cells"})
            EXPECT_EQ(tree_number(outcome.tree, "/", cells, 4).value_or(0), c.model ? 0 : 2);
        EXPECT_LT(fdt_totalsize(pointer_to(outcome.tree)), 1_KiB);
        // The firmware's table must still hold its original bytes, so the edits have to go into a
        // copy.
        EXPECT_EQ(bytes_at(address_of(sim_table(EFI_DTB_TABLE_GUID)), c.firmware_tree.size()),
                  c.firmware_tree);
    });
}

TEST(DeviceTree, ChosenGetsTheLineAndASeed) {
    const sim_rng& rng = sim_add_rng();
    sim_add_table(EFI_DTB_TABLE_GUID, sample_tree("firmware"));
    sim_set_options(u"quiet  root=\"é x\" -- rest");
    const uint64_t tree = audited_boot().tree;

    // The options arrive unchanged, with the double blank, the quotes and the part after the two
    // dashes.
    EXPECT_EQ(tree_text(tree, "/chosen", "bootargs"), "quiet  root=\"é x\" -- rest");
    EXPECT_EQ(tree_property(tree, "/chosen", "kaslr-seed"), rng.delivered.back());
    EXPECT_EQ(rng.delivered.back().size(), 8);
    EXPECT_EQ(tree_number(tree, "/chosen", "orvik,uefi-secure-boot", 4), 2);
}

TEST(DeviceTree, ChosenKeepsWhatThereIsNothingToReplaceWith) {
    sim_add_rng();
    // The third GetRNG call is the one for the seed. With that failing and no options set, the old
    // properties stay and nothing is printed.
    sim_fail("GetRNG", EFI_DEVICE_ERROR, 3);
    sim_add_table(EFI_DTB_TABLE_GUID, sample_tree("firmware"));
    const uint64_t tree = audited_boot().tree;

    EXPECT_EQ(tree_text(tree, "/chosen", "bootargs"), "old");
    EXPECT_EQ(tree_text(tree, "/chosen", "kaslr-seed"), "oldseed");
    EXPECT_EQ(sim_console(), "");
}

TEST(DeviceTree, AFileIsIgnoredUnlessSecureBootIsKnownToBeOff) {
    const struct {
        const char* name;
        bytes variable;
        uint64_t state;
    } cases[] = {{"on", {1}, 3}, {"undetermined", {0, 0}, 1}};
    for_each_case(cases, [](const auto& c) {
        sim.variables[u"SecureBoot"] = {EFI_GLOBAL_VARIABLE, 0, c.variable};
        sim_add_own_volume({{u"tree", {sample_tree("file")}}});
        // The option counts even inside another word, as the x shows. A variable of two bytes
        // leaves the state undetermined, and that blocks the file just as Secure Boot being on
        // does.
        sim_set_options(u"xdtb=tree");
        const uint64_t tree = audited_boot().tree;

        EXPECT_THAT(sim_console(), HasSubstr(error_line("Ignoring DTB from command line.")));
        EXPECT_THAT(sim_calls_to("OpenVolume"), IsEmpty());
        EXPECT_EQ(tree_number(tree, "/chosen", "orvik,uefi-secure-boot", 4), c.state);
    });
}

TEST(DeviceTree, AFileThatCannotBeUsedStopsTheBoot) {
    const bytes good = sample_tree("file");
    // Once a file is named there is no way back to the firmware's tree, although each case
    // provides one. The truncated file is a byte shorter than its header says. In the last case
    // the tree itself fits, but the additions to /chosen do not.
    const struct {
        const char* name;
        sim_files files;
        std::string console;
    } cases[] = {
        {"missing",
         {},
         error_line("Failed to open file: tree") + error_line("Failed to load device tree!")},
        {"bad header",
         {{u"tree", {with_bad_magic(good)}}},
         error_line("Device Tree header not valid!") + not_constructed},
        {"truncated",
         {{u"tree", {{good.begin(), good.end() - 1}}}},
         error_line("Truncated device tree! foo!") + not_constructed},
        {"too large", {{u"tree", {sample_tree("file", 2_MiB)}}}, not_constructed},
        {"no room to fill it",
         {{u"tree", {sample_tree("file", 2_MiB - good.size() - 100)}}},
         not_constructed},
    };
    for_each_case(cases, [](const auto& c) {
        sim_add_own_volume(c.files);
        sim_add_table(EFI_DTB_TABLE_GUID, sample_tree("firmware"));
        sim_set_options(u"dtb=tree");
        EXPECT_EQ(audited_boot().status, EFI_LOAD_ERROR);
        EXPECT_EQ(sim_console(), c.console + handoff_failed);
    });
}

// Left to libfdt, the first overruns its buffer (the fuzzer found that) and the second hangs it.
TEST(DeviceTree, ATreeThatIsMalformedBehindItsHeaderIsRefused) {
    const bytes good = sample_tree("file");
    // The word before the structure block ends the zero entry that closes the reservation list.
    // Writing 1 there gives that entry a size, so it no longer closes the list.
    const size_t structure = fdt_off_dt_struct(good.data());
    // The root's tag, its padded empty name and the property's tag take 4 bytes each, so the first
    // length is at 12. The name of /chosen takes 8 bytes, which moves that length to 16. A
    // property header has 12 bytes, so a length of -12 leads back to its own start.
    const size_t first_length = structure + 12;
    const size_t chosen_length = structure + fdt_path_offset(good.data(), "/chosen") + 16;
    const struct {
        const char* name;
        size_t offset;
        int32_t word;
    } cases[] = {
        {"the reservations never end", structure - 4, 1},
        {"a length leads back to its own property", first_length, -12},
        {"a property to be replaced has a negative length", chosen_length, -4},
        {"a length leads beyond the tree", chosen_length, 200},
        {"a name lies beyond the strings", first_length + 4, 9999},
    };
    for_each_case(cases, [&](const auto& c) {
        bytes tree = good;
        fdt32_st(&tree[c.offset], c.word);
        sim_add_own_volume({{u"tree", {tree}}});
        sim_set_options(u"dtb=tree");
        EXPECT_EQ(audited_boot().status, EFI_LOAD_ERROR);
        EXPECT_EQ(sim_console(), not_constructed + handoff_failed);
    });
}

TEST(DeviceTree, ATreeThatWouldTakeQuadraticTimeIsRefused) {
    const struct {
        const char* name;
        int reservations;
        size_t name_length;
        bool boots;
    } cases[] = {{"at both limits", 1024, 255, true},
                 {"too many reservations", 1025, 1, false},
                 {"too long a name", 0, 256, false}};
    for_each_case(cases, [](const auto& c) {
        // A reservation takes 16 bytes, so even 1025 of them, 16400 bytes, fit into 32 KiB. What
        // refuses the tree is the limit and not a lack of space.
        bytes tree(32_KiB);
        fdt_create_empty_tree(tree.data(), 32_KiB);
        for (int i = 0; i < c.reservations; i++)
            fdt_add_mem_rsv(tree.data(), i * 4_KiB, 4_KiB);
        fdt_setprop_u32(tree.data(), 0, std::string(c.name_length, 'n').c_str(), 1);
        sim_add_table(EFI_DTB_TABLE_GUID, tree);
        EXPECT_EQ(audited_boot().entered_kernel, c.boots);
        EXPECT_EQ(sim_console(), c.boots ? "" : not_constructed + handoff_failed);
    });
}

TEST(DeviceTree, ATreeWhoseOverlappingBlocksAddUpBeyond31BitsIsRefused) {
    constexpr uint32_t size = 1_GiB + 4_KiB;
    // Structure and strings both start at 56 and are size - 56 long. Each lies within the tree,
    // but together they make 2 GiB + 8080 bytes, more than a signed 32-bit number holds.
    const uint32_t header[] = {FDT_MAGIC, size, 56, 56, 40, 17, 16, 0, size - 56, size - 56};
    // Untouched pages read as zero, which also ends the reservation list at offset 40, and more
    // than 1 GiB can be mapped without being filled.
    auto* tree = static_cast<uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    std::ranges::transform(header, tree, cpu_to_fdt32);
    sim_set_table(EFI_DTB_TABLE_GUID, tree);

    EXPECT_EQ(audited_boot().status, EFI_LOAD_ERROR);
    EXPECT_EQ(sim_console(), not_constructed + handoff_failed);
    munmap(tree, size);
}

TEST(DeviceTree, NoMemoryForTheTreeStopsTheBoot) {
    // The third AllocatePages call is the one for the tree.
    sim_fail("AllocatePages", EFI_OUT_OF_RESOURCES, 3);
    EXPECT_EQ(audited_boot().status, EFI_LOAD_ERROR);
    EXPECT_EQ(sim_console(),
              error_line("Unable to allocate memory for new device tree.") + handoff_failed);
}

} // namespace
