// Shared by the host tests. Each test starts on a bare machine with a freshly loaded image.
#pragma once

#include <gmock/gmock.h>

#include "tests/sim/devices.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Runs each row of a table on a machine of its own, with the row's name in every failure.
template <typename row, size_t count, typename check>
void for_each_case(const row (&cases)[count], check run) {
    for (const row& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.name));
        sim_reset();
        run(each);
    }
}

// What the console shows for a message of each kind.
std::string error_line(const std::string& text);
std::string warning_line(const std::string& text);
std::string info_line(const std::string& text);

// The last line of every failed hand-off.
inline const std::string handoff_failed = error_line("Failed to update FDT and exit boot services");

// The names of the services called so far, without copies and fills.
std::vector<std::string> call_names();

// The whole pool block that is installed under the GUID, or nothing.
std::optional<bytes> table_bytes(const EFI_GUID& guid);
