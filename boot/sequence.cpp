#include "boot/sequence.h"

#include "boot/memreserve.h"
#include "firmware/address.h"
#include "firmware/memory.h"
#include "firmware/pages.h"
#include "firmware/system.h"
#include "graphics/output.h"
#include "handoff/complete.h"
#include "options/flags.h"
#include "tables/event_log.h"
#include "tables/initrd.h"
#include "tables/processor_check.h"
#include "tables/screen.h"
#include "tables/seed.h"

static screen_table* set_up_screen() {
    screen_table description = {};
    if (configure_graphics_output(description) != EFI_SUCCESS)
        return nullptr;
    screen_table* table = obtain_screen_table();
    if (table)
        memmove(table, &description, sizeof description);
    return table;
}

// The kernel can reach a ramdisk within 128 TiB of the gigabyte in which it lies itself.
static uint64_t initrd_hard_limit(uint64_t kernel_load_address) {
    return round_down(kernel_load_address, 1UL << 30) + (1UL << 47);
}

// Firmware without the table supports every runtime service.
static bool firmware_supports_virtual_map() {
    const auto* properties =
        static_cast<EFI_RT_PROPERTIES_TABLE*>(find_config_table(EFI_RT_PROPERTIES_TABLE_GUID));
    return !properties ||
           (properties->RuntimeServicesSupported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP);
}

EFI_STATUS run_handoff_sequence(EFI_HANDLE image, const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                                uint64_t kernel_load_address, const char* command_line) {
    EFI_STATUS status = probe_platform_quirks();
    if (status != EFI_SUCCESS)
        return status;

    // The kernel can start without any of these tables, so their failures are not ours.
    screen_table* screen = set_up_screen();
    install_tpm_event_log();
    load_initial_ramdisk(loaded_image, no_ceiling, initrd_hard_limit(kernel_load_address), nullptr);
    install_seed_table();
    if (!firmware_supports_virtual_map())
        skip_virtual_map = true;
    ensure_memreserve_table();

    status = complete_handoff(image, loaded_image, kernel_load_address, command_line);
    drop_screen_table(screen);
    return status;
}
