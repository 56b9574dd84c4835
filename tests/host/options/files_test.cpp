/*
 * Loads files named in the boot options from simulated volumes and checks that they end up joined
 * in one buffer. The add_volumes function provides the files, and load runs the loader and checks
 * that nothing leaks. The failure cases load a good file first, so that there is something to
 * release when the second one fails.
 */
#include "options/files.h"

#include "firmware/pages.h"
#include "tests/host/support.h"

namespace {

using namespace std::string_literals;

const bytes small = noise(100, 1);
// Fills its pages to the last byte, so a file that follows it needs a new allocation.
const bytes granule = noise(64_KiB, 2);
const bytes elsewhere = noise(300, 3);
const std::u16string longest_name(255, u'n');

// Differs from the 0 that is reported when there is nothing to load, so a result that was never
// written can be recognised.
constexpr uint64_t unwritten = 7;

struct loaded_files {
    EFI_STATUS status;
    uint64_t address = unwritten;
    uint64_t size = unwritten;
};

// The optional number is the size that the file claims. One byte too many makes the read come up
// short. With 100 bytes already loaded, UINT64_MAX - 50 wraps when added, whereas UINT64_MAX - 200
// wraps only when the sum is rounded up to whole pages.
void add_volumes() {
    sim_add_own_volume({{u"small", {small}},
                        {u"granule", {granule}},
                        {u"empty", {}},
                        {u"dir\\small", {small}},
                        {longest_name, {small}},
                        {u"shorter", {small, 101}},
                        {u"sum_wraps", {small, UINT64_MAX - 50}},
                        {u"rounding_wraps", {small, UINT64_MAX - 200}}});
    // The name small exists here too, with other content, so the bytes tell which volume was read.
    sim_add_second_volume({{u"dir\\other", {elsewhere}}, {u"small", {elsewhere}}});
}

loaded_files load(const std::u16string& options, uint64_t soft_limit = no_ceiling) {
    sim_set_options(options);
    loaded_files files = {};
    // The 4 is the size of the option's two UTF-16 units in bytes, without the terminator.
    files.status = load_files_from_option(&sim.loaded_image, u"f=", 4, soft_limit, no_ceiling,
                                          &files.address, &files.size);
    EXPECT_EQ(sim.open_files, 0);
    // On success one buffer may remain, so the smaller one must be freed when the files move to a
    // larger one. After a failure there must be none.
    EXPECT_EQ(sim.allocations.size(), files.status == EFI_SUCCESS ? 1 : 0);
    return files;
}

TEST(Files, AreJoinedInTheOrderOfTheirNames) {
    // Neither two dashes, an open quote nor a NUL stops the search. A name ends after 255 units,
    // so the f=small right behind it counts as an option of its own.
    const struct {
        const char* name;
        std::u16string options;
        bytes content;
        size_t allocations;
    } cases[] = {
        {"within the pages held", u"f=small f=empty\nf=small", small + small, 1},
        {"beyond them", u"f=granule f=small", granule + small, 2},
        {"anywhere in the options", u"-- \"xf=small \0f=small\0"s, small + small, 1},
        {"slashes", u"f=//\\dir/small", small, 1},
        {"on another volume", u"f=Disk(2)/dir/other f=small", elsewhere + small, 1},
        {"a name ends after 255 units", u"f=" + longest_name + u"f=small", small + small, 1},
    };
    for_each_case(cases, [](const auto& c) {
        add_volumes();
        const loaded_files files = load(c.options);
        ASSERT_EQ(files.status, EFI_SUCCESS);
        EXPECT_EQ(bytes_at(files.address, files.size), c.content);
        EXPECT_EQ(sim_calls_to("AllocatePages").size(), c.allocations);
        EXPECT_EQ(sim_calls_to("LocateProtocol").size(), 1);
        EXPECT_EQ(sim_console(), "");
    });
}

TEST(Files, NothingToLoadIsNotReady) {
    // The option is case-sensitive and needs something after it. Files without any content count
    // as nothing, and then both results are set to 0.
    for (const char16_t* options : {u"", u"f", u"x f=", u"F=small", u"f=empty f=empty"}) {
        sim_reset();
        add_volumes();
        const loaded_files files = load(options);
        EXPECT_EQ(files.status, EFI_NOT_READY);
        EXPECT_EQ(files.address | files.size, 0);
    }
}

TEST(Files, AFailureIsReportedAndReleasesTheEarlierFiles) {
    const std::string no_memory = error_line("Failed to allocate memory for files");
    const std::string no_read = error_line("Failed to read file");
    // A tab belongs to the name, while a blank ends it and may leave it empty. A device path
    // without a file behind it is refused at its end node.
    const struct {
        const char16_t* name;
        const char* failing_call;
        EFI_STATUS status;
        std::string console;
    } cases[] = {
        {u"a/b\t", "", EFI_NOT_FOUND, error_line("Failed to open file: a\\b\t")},
        {u" ", "", EFI_NOT_FOUND, error_line("Failed to open file: ")},
        {u"Disk(2)", "", EFI_LOAD_ERROR,
         warning_line("Unexpected device path node type: (7f, ff)")},
        {u"shorter", "", EFI_LOAD_ERROR, no_read},
        {u"sum_wraps", "", EFI_OUT_OF_RESOURCES, no_memory},
        {u"rounding_wraps", "", EFI_OUT_OF_RESOURCES, no_memory},
        {u"granule", "HandleProtocol", EFI_DEVICE_ERROR, error_line("Failed to handle fs_proto")},
        {u"granule", "OpenVolume", EFI_DEVICE_ERROR, error_line("Failed to open volume")},
        {u"Disk(2)/small", "OpenVolume", EFI_DEVICE_ERROR, error_line("Failed to open volume")},
        {u"granule", "GetInfo", EFI_DEVICE_ERROR, error_line("Failed to get file info")},
        {u"granule", "AllocatePages", EFI_DEVICE_ERROR, no_memory},
        {u"granule", "Read", EFI_DEVICE_ERROR, no_read},
    };
    for_each_case(cases, [](const auto& c) {
        add_volumes();
        // The second call belongs to the second file, as the first file needed one already. An
        // empty name matches no call.
        sim_fail(c.failing_call, EFI_DEVICE_ERROR, 2);
        const loaded_files files = load(u"f=small f="s + c.name);
        EXPECT_EQ(files.status, c.status);
        EXPECT_EQ(sim_console(), c.console);
        // Unlike the case with nothing to load, a failure leaves both results untouched.
        EXPECT_THAT((numbers{files.address, files.size}), testing::Each(unwritten));
    });
}

TEST(Files, AVolumeThatIsNotThereFallsBackToTheImagesOwnWithThePathAlone) {
    add_volumes();
    // EFI_UNSUPPORTED leads to the image's own volume, where the same path finds other bytes. The
    // device error in the cases above ends the load.
    sim_fail("OpenVolume", EFI_UNSUPPORTED, 1);
    const loaded_files files = load(u"f=Disk(2)/small");
    ASSERT_EQ(files.status, EFI_SUCCESS);
    EXPECT_EQ(bytes_at(files.address, files.size), small);
    EXPECT_EQ(sim_console(), error_line("Failed to open volume"));
}

TEST(Files, OnlyLackOfRoomLeadsFromTheSoftLimitToTheHardOne) {
    add_volumes();
    EXPECT_EQ(load(u"f=small", 1_GiB - 1).status, EFI_SUCCESS);
    // The last recorded argument is the address limit, so the first attempt respects the soft one.
    EXPECT_EQ(sim_calls_to("AllocatePages").at(0).back(), 1_GiB - 1);

    sim_reset();
    add_volumes();
    // This is not a lack of room, so the hard limit must not be tried, although it would succeed.
    sim_fail("AllocatePages", EFI_NOT_FOUND, 1);
    EXPECT_EQ(load(u"f=small", 1_GiB - 1).status, EFI_NOT_FOUND);
}

TEST(Files, BothResultsAreRequired) {
    uint64_t result = 0;
    EXPECT_EQ(load_files_from_option(&sim.loaded_image, u"f=", 4, 0, 0, &result, nullptr),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(load_files_from_option(&sim.loaded_image, u"f=", 4, 0, 0, nullptr, &result),
              EFI_INVALID_PARAMETER);
}

} // namespace
