/*
 * Ends the firmware's boot services and enters the kernel. The final memory map is fetched into an
 * installed table, the callback works on it, and its key goes straight to ExitBootServices. A
 * stale key leads to one more round with the same record, and no further one.
 */
#include "handoff/exit.h"

#include "firmware/processor.h"
#include "firmware/system.h"
#include "handoff/pci.h"
#include "options/flags.h"

// After a refused exit the firmware may be half shut down, so the old record is filled again.
static EFI_STATUS retry_exit(EFI_HANDLE image, memory_map_record* map, void* context,
                             exit_callback callback) {
    EFI_STATUS status = fill_memory_map(*map);
    if (status == EFI_SUCCESS)
        status = callback(map, context);
    if (status != EFI_SUCCESS)
        return status;
    return boot_services()->ExitBootServices(image, map->map_key);
}

EFI_STATUS exit_with_final_memory_map(EFI_HANDLE image, void* context, exit_callback callback) {
    if (quiesce_pci_at_exit)
        quiesce_pci_dma();

    memory_map_record* map = nullptr;
    EFI_STATUS status = fetch_memory_map(map, memory_map_installed);
    if (status != EFI_SUCCESS)
        return status;

    status = callback(map, context);
    if (status != EFI_SUCCESS) {
        // No exit has been tried yet, so boot services still work and the table can be taken back.
        remove_and_free_table(exit_memory_map_table, map);
        return status;
    }

    status = boot_services()->ExitBootServices(image, map->map_key);
    // EFI_INVALID_PARAMETER means that the map changed after its key was taken. Other errors are
    // returned without a retry.
    const bool key_was_stale = status == EFI_INVALID_PARAMETER;
    return key_was_stale ? retry_exit(image, map, context, callback) : status;
}

static uint64_t kernel_start_offset() {
    return 0;
}

void jump_to_kernel(uint64_t kernel_load_address, uint64_t tree, uint64_t /*tree_size*/) {
    call_without_return(kernel_load_address + kernel_start_offset(), tree);
}
