/*
 * Provides the main function of the host tests and their helpers for expected console text, called
 * services and installed tables, all of which read the global sim that a listener resets before a
 * test starts.
 */
#include "tests/host/support.h"

void sim_violation(const std::string& what) {
    // This failure is not fatal, so the simulation runs on and can report further violations in
    // the same test.
    ADD_FAILURE() << "The firmware objects: " << what;
}

std::string info_line(const std::string& text) {
    return "EFI stub: " + text + "\n";
}

std::string error_line(const std::string& text) {
    return info_line("ERROR: " + text);
}

std::string warning_line(const std::string& text) {
    return info_line("WARNING: " + text);
}

std::vector<std::string> call_names() {
    std::vector<std::string> names;
    for (const sim_call& call : sim.calls) {
        if (call.kind != memory_service)
            names.push_back(call.name);
    }
    return names;
}

std::optional<bytes> table_bytes(const EFI_GUID& guid) {
    const uint64_t table = address_of(sim_table(guid));
    if (table == 0)
        return std::nullopt;
    // The size comes from the allocation that starts at the table, so at() throws if the table is
    // not the start of a block.
    return bytes_at(table, sim.allocations.at(table).size);
}

namespace {

struct reset_before_each_test : testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& /*test*/) override {
        sim_reset();
    }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    // The listener list takes ownership of the object and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new reset_before_each_test);
    return RUN_ALL_TESTS();
}
