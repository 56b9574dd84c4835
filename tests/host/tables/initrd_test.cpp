/*
 * Checks where the initial ramdisk comes from, what is measured and what is released after a
 * failure. The two sources hold different data, so the bytes that load() returns tell which one
 * served. Besides calling the loader, load() checks that the status, the installed table and the
 * number of allocations agree, so the tests get these checks with each call.
 */
#include "tables/initrd.h"

#include "firmware/log.h"
#include "firmware/pages.h"
#include "options/flags.h"
#include "tests/host/support.h"

namespace {

const bytes provided = noise(100_KiB, 1);
const bytes in_file = noise(300, 2);

// Sets up the second source: a volume with the file, and the option that names it.
void name_a_file() {
    sim_add_own_volume({{u"file", {in_file}}});
    sim_set_options(u"initrd=file");
}

// Gives the ramdisk that the kernel would find.
std::optional<bytes> load(EFI_STATUS expected,
                          const EFI_LOADED_IMAGE_PROTOCOL* image = &sim.loaded_image) {
    const initrd_table* table = nullptr;
    EXPECT_EQ(load_initial_ramdisk(image, no_ceiling, no_ceiling, &table), expected);
    EXPECT_EQ(sim_table(ORVIK_EFI_INITRD_MEDIA_GUID), table);
    // Success with a ramdisk leaves two allocations, the data and the table that describes it.
    // Without a ramdisk nothing may remain, whatever the status.
    EXPECT_EQ(sim.allocations.size(), table ? 2 : 0);
    return table ? std::optional(bytes_at(table->address, table->size)) : std::nullopt;
}

TEST(Initrd, TheProviderGoesFirstAndItsDataIsMeasured) {
    log_level = log_level_debug;
    name_a_file();
    sim_add_provider(provided);
    const sim_measurer& tpm = sim_add_tpm();

    EXPECT_EQ(load(EFI_SUCCESS), provided);
    // The measurement covers the ramdisk's own bytes, not the table that points to them.
    EXPECT_EQ(tpm.measurements.at(0).data, provided);
    EXPECT_EQ(sim_console(),
              info_line("Loaded initrd from ORVIK_EFI_INITRD_MEDIA_GUID device path") +
                  info_line("Measured initrd data into PCR 9"));
}

TEST(Initrd, FilesServeWhenSomethingIsNotFound) {
    const struct {
        const char* name;
    } cases[] = {{"LocateDevicePath"}, {"HandleProtocol"}, {"AllocatePages"}};
    for_each_case(cases, [](const auto& c) {
        log_level = log_level_debug;
        name_a_file();
        sim_add_provider(provided);
        // Only the first call fails. Reading the file needs some of the same services again,
        // AllocatePages for one, and those later calls have to succeed.
        sim_fail(c.name, EFI_NOT_FOUND, 1);
        EXPECT_EQ(load(EFI_SUCCESS), in_file);
        EXPECT_EQ(sim_console(), info_line("Loaded initrd from command line option"));
    });
}

TEST(Initrd, HavingNoneIsNoFailure) {
    EXPECT_EQ(load(EFI_SUCCESS), std::nullopt);

    sim_set_options(u"initrd=file");
    // Without an image the option is not followed, and nothing is printed.
    EXPECT_EQ(load(EFI_SUCCESS, nullptr), std::nullopt);
    EXPECT_EQ(sim_console(), "");
    // The image now exists but has no volume. That is reported on the console, yet the status is
    // still success.
    EXPECT_EQ(load(EFI_SUCCESS), std::nullopt);
    EXPECT_EQ(sim_console(), error_line("Failed to handle fs_proto"));
}

TEST(Initrd, TheOptionRulesOutBothWays) {
    name_a_file();
    sim_add_provider(provided);
    skip_initrd = true;
    EXPECT_EQ(load(EFI_SUCCESS), std::nullopt);
    // Both sources are available, so an empty call list shows that the flag is checked before the
    // firmware is asked for anything.
    EXPECT_THAT(sim.calls, IsEmpty());
}

TEST(Initrd, AFailureReleasesWhatWasAllocatedWhateverSizeTheProviderLeft) {
    const struct {
        const char* name;
        size_t occurrence;
        // The answer is what the firmware call gives, the status what the loader returns. A first
        // LoadFile that succeeds without a buffer is a load error, and so is EFI_NOT_FOUND from
        // the second, which therefore does not lead to the file.
        EFI_STATUS answer, status;
    } cases[] = {
        {"LocateDevicePath", 1, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
        {"LoadFile", 1, EFI_SUCCESS, EFI_LOAD_ERROR},
        {"AllocatePages", 1, EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES},
        {"LoadFile", 2, EFI_NOT_FOUND, EFI_LOAD_ERROR},
        {"AllocatePool", 1, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
        {"InstallConfigurationTable", 1, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
    };
    // The size the provider leaves behind is below or above the real 100 KiB, so releasing the
    // pages must not depend on it.
    for (const size_t size_left : {0UL, 10UL, 1_MiB}) {
        for_each_case(cases, [&](const auto& c) {
            name_a_file();
            sim_add_provider(provided).size_after_load = size_left;
            sim_fail(c.name, c.answer, c.occurrence);
            EXPECT_EQ(load(c.status), std::nullopt);
            // The low digit identifies the error: EFI_DEVICE_ERROR ends in 7. The codes used here
            // are below 10, so decimal and hexadecimal agree.
            EXPECT_EQ(sim_console(), error_line("Failed to load initrd: 0x800000000000000" +
                                                std::to_string(c.status & 0xF)));
        });
    }
}

} // namespace
