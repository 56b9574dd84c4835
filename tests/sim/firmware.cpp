/*
 * Holds the shared state sim and the call recorder that the simulated services go through. A
 * service calls sim_enter, which checks that it may still run, runs the test's hook, looks for a
 * planned fault and records the call; the service returns early if it gets a status. Faults
 * planned with sim_fail are matched by name and by the number of calls recorded so far. sim_reset
 * must run before each scenario, since everything here accumulates.
 */
#include "tests/sim/firmware.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "tests/sim/arena.h"

sim_state sim;

bool operator==(const EFI_GUID& left, const EFI_GUID& right) {
    return std::memcmp(&left, &right, sizeof left) == 0;
}

bytes operator+(bytes left, const bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

bytes bytes_at(uint64_t address, uint64_t size) {
    return {pointer_to<uint8_t>(address), pointer_to<uint8_t>(address + size)};
}

bytes noise(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    bytes result(size);
    std::ranges::generate(result, generator);
    return result;
}

void sim_reset() {
    // The arena gets its memory back before sim is cleared, because the clearing forgets the
    // addresses.
    for (const auto& [address, allocation] : std::exchange(sim.allocations, {}))
        arena_take_back(address, allocation.size);
    sim = {};
    sim.system_table.BootServices = &sim.boot_services;
    sim.system_table.RuntimeServices = &sim.runtime_services;
    sim_reset_memory();
    sim_reset_services();
    sim_reset_console();
    sim_reset_image();
}

static std::optional<EFI_STATUS> fault_for(const std::string& name) {
    for (const sim_fault& fault : sim.faults) {
        // The present call is not recorded yet, hence the one added: occurrence 2 matches when one
        // earlier call is in the list. Calls that failed count too.
        if (fault.name == name &&
            (fault.occurrence == every_call || fault.occurrence == sim_calls_to(name).size() + 1))
            return fault.status;
    }
    return std::nullopt;
}

std::optional<EFI_STATUS> sim_enter(const char* name, numbers arguments, sim_call_kind kind) {
    if (sim.exited && kind != runtime_service)
        sim_violation(std::string(name) + " after the exit from boot services");
    // The hook runs before the fault is looked up, so it can plan a failure for this very call.
    if (sim.before_call)
        sim.before_call(name);

    const std::optional<EFI_STATUS> fault = fault_for(name);
    sim.calls.push_back({name, std::move(arguments), kind, fault.has_value()});
    return fault;
}

void sim_fail(const std::string& name, EFI_STATUS status, size_t occurrence) {
    sim.faults.push_back({name, occurrence, status});
}

std::vector<numbers> sim_calls_to(const std::string& name) {
    std::vector<numbers> found;
    for (const sim_call& call : sim.calls) {
        if (call.name == name)
            found.push_back(call.arguments);
    }
    return found;
}
