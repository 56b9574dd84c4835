#include "boot/sequence.h"

#include "boot/memreserve.h"
#include "firmware/system.h"
#include "handoff/complete.h"
#include "options/flags.h"

// Firmware without the table supports every runtime service.
static bool firmware_supports_virtual_map() {
    const auto* properties =
        static_cast<EFI_RT_PROPERTIES_TABLE*>(find_config_table(EFI_RT_PROPERTIES_TABLE_GUID));
    return !properties ||
           (properties->RuntimeServicesSupported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP);
}

EFI_STATUS run_handoff_sequence(EFI_HANDLE image, const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                                uint64_t kernel_load_address, const char* command_line) {
    if (!firmware_supports_virtual_map())
        skip_virtual_map = true;
    ensure_memreserve_table();

    return complete_handoff(image, loaded_image, kernel_load_address, command_line);
}
