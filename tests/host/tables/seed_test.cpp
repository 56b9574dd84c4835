/*
 * Checks how a seed table is put together from the firmware's random numbers, a stored variable
 * and a table left by an earlier stage. The sources are joined in that order, and a successful run
 * uses up the variable and frees the earlier table. The failure tests make a service fail and then
 * check what is left: the console, the installed seed, the allocations and, in some tests, whether
 * seed bytes remain in freed memory.
 */
#include "tables/seed.h"

#include "tests/host/support.h"
#include "tests/sim/audit.h"

namespace {

const bytes stored = noise(16, 1);
const bytes earlier = noise(512, 2);

const std::string nothing_obtained =
    warning_line("Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable");
// Built by hand because this message has no line break at its end, which warning_line() would add.
const std::string retaining = "EFI stub: WARNING: Retaining bootloader-supplied seed only";

// Reads the 4-byte size and the seed behind it. A table has to be installed, since the pointer is
// used without a check.
bytes installed_seed() {
    const auto* table = static_cast<seed_table*>(sim_table(seed_table_guid));
    return bytes_at(address_of(table) + 4, table->seed_size);
}

TEST(Seed, ThreeSourcesAreJoinedAndConsumed) {
    const sim_rng& rng = sim_add_rng();
    sim_add_seed_variable(stored);
    sim_add_earlier_seed_table(earlier);
    ASSERT_EQ(install_seed_table(), EFI_SUCCESS);

    EXPECT_THAT(sim_calls_to("GetRNG"), ElementsAre(numbers{/*raw*/ true, 32}));
    EXPECT_EQ(installed_seed(), rng.delivered.at(0) + stored + earlier);
    // The block is exactly the size field and the three parts, 564 bytes in all. An earlier seed
    // of 512 bytes is still accepted.
    EXPECT_EQ(table_bytes(seed_table_guid).value().size(), 4 + 32 + 16 + 512);
    EXPECT_THAT(sim.variables, IsEmpty());
    // The one allocation is the new table, so the earlier one has been freed.
    EXPECT_EQ(sim.allocations.size(), 1);
    EXPECT_FALSE(seed_left_in_freed_memory());
}

TEST(Seed, AFailedSourceIsLeftOut) {
    const struct {
        const char* name;
        size_t occurrence;
        EFI_STATUS status;
        // A first GetRNG that is unsupported still yields random bytes, because another request
        // follows. A device error does not.
        bool has_random, has_stored;
    } cases[] = {
        {"LocateProtocol", 1, EFI_NOT_FOUND, false, true},
        {"GetRNG", 1, EFI_UNSUPPORTED, true, true},
        {"GetRNG", 1, EFI_DEVICE_ERROR, false, true},
        {"GetVariable", 2, EFI_DEVICE_ERROR, true, false},
        {"SetVariable", 1, EFI_DEVICE_ERROR, true, false},
    };
    for_each_case(cases, [](const auto& c) {
        const sim_rng& rng = sim_add_rng();
        sim_add_seed_variable(stored);
        sim_fail(c.name, c.status, c.occurrence);
        ASSERT_EQ(install_seed_table(), EFI_SUCCESS);

        EXPECT_EQ(installed_seed(), (c.has_random ? rng.delivered.at(0) : bytes()) +
                                        (c.has_stored ? stored : bytes()));
        EXPECT_EQ(sim.variables.empty(), c.has_stored);
        if (!c.has_stored)
            EXPECT_EQ(bytes_at(address_of(sim_table(seed_table_guid)) + 4 + 32, 16), bytes(16));
        EXPECT_EQ(sim_console(), "");
    });
}

TEST(Seed, AnEarlierTableThatIsTooLargeIsReplacedButLeftAlone) {
    const sim_rng& rng = sim_add_rng();
    // One byte above the largest size that is joined.
    const bytes large = noise(513, 3);
    const void* old_table = sim_add_earlier_seed_table(large);
    ASSERT_EQ(install_seed_table(), EFI_SUCCESS);
    EXPECT_EQ(installed_seed(), rng.delivered.at(0));
    // The old block is not freed, so it can still be read and has its content.
    EXPECT_EQ(bytes_at(address_of(old_table) + 4, 513), large);
}

TEST(Seed, AfterAFailureTheEarlierTableStays) {
    const struct {
        const char* name;
        std::string console;
    } cases[] = {
        {"LocateProtocol", ""},
        {"AllocatePool", warning_line("Failed to allocate memory for RNG seed.") + retaining},
        {"GetRNG", nothing_obtained + retaining},
        {"InstallConfigurationTable", nothing_obtained + retaining},
    };
    for_each_case(cases, [](const auto& c) {
        sim_add_rng();
        sim_add_earlier_seed_table(earlier);
        sim_fail(c.name, EFI_DEVICE_ERROR);
        EXPECT_EQ(install_seed_table(), EFI_DEVICE_ERROR);
        EXPECT_EQ(sim_console(), c.console);
        EXPECT_EQ(installed_seed(), earlier);
        // The one allocation is the earlier table. The block for the new one is gone, and the
        // random bytes it may have held must be wiped before it is freed.
        EXPECT_EQ(sim.allocations.size(), 1);
        EXPECT_FALSE(seed_left_in_freed_memory());
    });
}

TEST(Seed, AVariableThatDeliversNothingIsNoSuccess) {
    sim_add_seed_variable(stored);
    // Empties the variable between the query for its size and the read, so the read succeeds with
    // no bytes. With no other source, the result has to be a failure.
    sim.before_call = [](const std::string& name) {
        if (name == "AllocatePool")
            sim.variables[u"RandomSeed"].value.clear();
    };
    EXPECT_EQ(install_seed_table(), EFI_NOT_FOUND);
    EXPECT_EQ(sim_console(), nothing_obtained);
    EXPECT_THAT(sim.allocations, IsEmpty());
}

TEST(Seed, AVariableOfAnAbsurdSizeFailsLikeAnAllocation) {
    // Static, so that the lambda below needs no capture and converts to the plain function pointer
    // of the service table.
    static size_t claimed_size;
    // With the 32 random bytes, the first size comes to exactly 2 GiB. The second wraps around:
    // SIZE_MAX - 8 + 32 is 23, which would pass for a small request. Both must be refused before
    // AllocatePool is called.
    for (const size_t size : {2_GiB - 32, SIZE_MAX - 8}) {
        sim_reset();
        sim_add_rng();
        claimed_size = size;
        sim.runtime_services.GetVariable = [](const char16_t*, const EFI_GUID*, uint32_t*,
                                              size_t* answer, void*) {
            *answer = claimed_size;
            return EFI_BUFFER_TOO_SMALL;
        };
        EXPECT_EQ(install_seed_table(), EFI_OUT_OF_RESOURCES);
        EXPECT_EQ(sim_console(), warning_line("Failed to allocate memory for RNG seed."));
        EXPECT_THAT(sim_calls_to("AllocatePool"), IsEmpty());
    }
}

} // namespace
