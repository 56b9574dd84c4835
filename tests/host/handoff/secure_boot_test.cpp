/*
 * Sets firmware variables in the simulation and checks the Secure Boot state derived from them,
 * together with the message it prints.
 */
#include "handoff/secure_boot.h"

#include "firmware/log.h"
#include "tests/host/support.h"

namespace {

constexpr EFI_GUID loader_guid = {
    0x605dab50, 0xe046, 0x4300, {0xab, 0xb6, 0x3d, 0xd8, 0x10, 0xdd, 0x8b, 0x23}};

// An empty value leaves the variable out, so a case can tell an absent variable from one with
// unexpected content.
void set_unless_empty(const char16_t* name, const sim_variable& variable) {
    if (!variable.value.empty())
        sim.variables[name] = variable;
}

TEST(SecureBoot, TheStateFollowsThreeVariables) {
    // A value of two bytes counts as unreadable. For SecureBoot that makes the state undetermined,
    // while for SetupMode it leaves Secure Boot on. SecureBoot is on for anything but 0, whereas
    // the other two need exactly 1 to turn it off. Attribute 7 differs from 6 by the non-volatile
    // bit, and a loader variable that has it is ignored.
    const struct {
        const char* name;
        bytes secure_boot, setup_mode, loader_state;
        uint32_t loader_attributes;
        secure_boot_state state;
    } cases[] = {
        {"absent", {}, {}, {}, 0, secure_boot_off},
        {"unreadable", {1, 0}, {}, {}, 0, secure_boot_undetermined},
        {"off", {0}, {0}, {}, 0, secure_boot_off},
        {"on", {1}, {0}, {}, 0, secure_boot_on},
        {"any value but 0 is on", {2}, {2}, {2}, 0, secure_boot_on},
        {"setup mode", {1}, {1}, {}, 0, secure_boot_off},
        {"unreadable setup mode", {1}, {1, 1}, {}, 0, secure_boot_on},
        {"turned off by the loader", {1}, {0}, {1}, 6, secure_boot_off},
        {"a stored variable cannot", {1}, {0}, {1}, 7, secure_boot_on},
    };
    for_each_case(cases, [](const auto& c) {
        // At this level the line for the enabled state is printed too.
        log_level = log_level_debug;
        set_unless_empty(u"SecureBoot", {EFI_GLOBAL_VARIABLE, 0, c.secure_boot});
        set_unless_empty(u"SetupMode", {EFI_GLOBAL_VARIABLE, 0, c.setup_mode});
        set_unless_empty(u"MokSBStateRT", {loader_guid, c.loader_attributes, c.loader_state});
        EXPECT_EQ(query_secure_boot_state(), c.state);

        const std::map<secure_boot_state, std::string> messages = {
            {secure_boot_undetermined, error_line("Could not determine UEFI Secure Boot status.")},
            {secure_boot_off, ""},
            {secure_boot_on, info_line("UEFI Secure Boot is enabled.")}};
        EXPECT_EQ(sim_console(), messages.at(c.state));
    });
}

} // namespace
