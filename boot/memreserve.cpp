/*
 * Looks the table up by its GUID first, and when none is found allocates one from loader-data
 * pool, zeroes it and installs it.
 */
#include "boot/memreserve.h"

#include "firmware/log.h"
#include "firmware/system.h"

void ensure_memreserve_table() {
    if (find_config_table(memreserve_table_guid))
        return;

    memreserve_config_table* table = nullptr;
    if (allocate_pool(EfiLoaderData, sizeof *table, table) != EFI_SUCCESS) {
        log_message(LOG_ERROR "Failed to allocate memreserve entry!\n");
        return;
    }
    *table = {};
    if (install_table_or_free(memreserve_table_guid, table) != EFI_SUCCESS)
        log_message(LOG_ERROR "Failed to install memreserve config table!\n");
}
