/*
 * Works out the Secure Boot state from firmware variables. It is on only when SecureBoot can be
 * read and is not 0, SetupMode does not read as 1, and the first-stage loader has not switched
 * checking off.
 */
#include "handoff/secure_boot.h"

#include "firmware/log.h"
#include "firmware/system.h"

constexpr EFI_GUID first_stage_loader_guid =
    make_guid(0x605dab50, 0xe046, 0x4300, 0xabb6, 0x3dd810dd8b23);

static EFI_STATUS read_byte_variable(const char16_t* name, const EFI_GUID& vendor, uint8_t& value,
                                     uint32_t* attributes) {
    size_t size = sizeof value;
    return runtime_services()->GetVariable(name, &vendor, attributes, &size, &value);
}

// The loader's own copy is volatile. A stored one could have been written by any earlier system.
static bool first_stage_loader_disabled_it() {
    uint8_t disabled = 0;
    uint32_t attributes = 0;
    const EFI_STATUS status =
        read_byte_variable(u"MokSBStateRT", first_stage_loader_guid, disabled, &attributes);
    // A failed read or a value other than 1 changes nothing, and Secure Boot still counts as on.
    return status == EFI_SUCCESS && !(attributes & EFI_VARIABLE_NON_VOLATILE) && disabled == 1;
}

secure_boot_state query_secure_boot_state() {
    uint8_t enabled = 0;
    const EFI_STATUS status =
        read_byte_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE, enabled, nullptr);
    // Firmware without the variable counts as off, whereas another error leaves the answer open.
    if (status == EFI_NOT_FOUND)
        return secure_boot_off;
    if (status != EFI_SUCCESS) {
        log_message(LOG_ERROR "Could not determine UEFI Secure Boot status.\n");
        return secure_boot_undetermined;
    }

    uint8_t setup_mode = 0;
    read_byte_variable(u"SetupMode", EFI_GLOBAL_VARIABLE, setup_mode, nullptr);
    // In setup mode no platform key is enrolled, so signatures are not enforced.
    if (enabled == 0 || setup_mode == 1 || first_stage_loader_disabled_it())
        return secure_boot_off;

    log_message(LOG_INFO "UEFI Secure Boot is enabled.\n");
    return secure_boot_on;
}
