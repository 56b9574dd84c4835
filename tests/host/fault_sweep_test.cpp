// Whole boots in which each firmware call fails in turn. audited_boot says what must hold.

#include "tests/host/support.h"
#include "tests/sim/audit.h"
#include "tests/sim/machines.h"

namespace {

struct machine {
    const char* name;
    // Prepares the simulated machine, including the faults that belong to the scenario itself.
    void (*fit)();
    bool boots;
};

// The last three reach the calls that only a retry or an unwinding makes.
const machine machines[] = {
    {"bare", [] {}, true},
    {"fully_equipped", fit_full_machine, true},
    {"files_from_a_volume", fit_machine_with_files, true},
    {"confidential_guest", fit_confidential_guest, true},
    {"stale_map_key",
     [] {
         fit_full_machine();
         // Only the first call fails, as it would with an outdated map key, so a second attempt
         // can still succeed.
         sim_fail("ExitBootServices", EFI_INVALID_PARAMETER, 1);
     },
     true},
    {"exit_refused",
     [] {
         fit_machine_with_files();
         sim_fail("ExitBootServices", EFI_DEVICE_ERROR);
     },
     false},
    {"final_map_refused",
     [] {
         fit_full_machine();
         sim_fail("GetMemoryMap", EFI_DEVICE_ERROR, 5);
     },
     false},
};

// The image tells some of these apart.
constexpr EFI_STATUS statuses[] = {EFI_DEVICE_ERROR, EFI_OUT_OF_RESOURCES, EFI_NOT_FOUND,
                                   EFI_UNSUPPORTED, EFI_INVALID_PARAMETER};

// Turns the calls recorded by the last boot into faults, so it must run before sim_reset. Calls A,
// B, A give A 1, B 1 and A 2, each with the five statuses, 15 faults in all.
std::vector<sim_fault> faults_for_each_call() {
    std::map<std::string, size_t> seen;
    std::vector<sim_fault> faults;
    for (const std::string& name : call_names()) {
        const size_t occurrence = ++seen[name];
        for (const EFI_STATUS status : statuses)
            faults.push_back({name, occurrence, status});
    }
    return faults;
}

using FaultSweep = testing::TestWithParam<machine>;

TEST_P(FaultSweep, EveryFirmwareCallFailsOnce) {
    GetParam().fit();
    ASSERT_EQ(audited_boot().entered_kernel, GetParam().boots) << sim_console();

    for (const sim_fault& fault : faults_for_each_call()) {
        SCOPED_TRACE(testing::Message() << "call " << fault.occurrence << " of " << fault.name
                                        << " fails with 0x" << std::hex << fault.status);
        sim_reset();
        sim.faults.push_back(fault);
        GetParam().fit();
        // Whether the kernel is entered isn't compared here, since that depends on which call
        // failed.
        audited_boot();
        // A boot that makes fewer such calls than the first one never meets its fault and would
        // prove nothing.
        EXPECT_GE(sim_calls_to(fault.name).size(), fault.occurrence) << "the fault was not reached";
    }
}

// GoogleTest finds this by argument-dependent lookup and would otherwise print the struct as raw
// bytes.
void PrintTo(const machine& each, std::ostream* out) {
    *out << each.name;
}

INSTANTIATE_TEST_SUITE_P(Machines, FaultSweep, testing::ValuesIn(machines));

} // namespace
