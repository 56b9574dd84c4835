/*
 * Makes a zeroed configuration table that the caller fills after it has been installed, and gives
 * null when allocation or installation fails.
 */
#include "tables/screen.h"

#include "firmware/memory.h"
#include "firmware/system.h"

static screen_table* create_screen_table() {
    screen_table* table = nullptr;
    if (allocate_pool(EfiACPIReclaimMemory, sizeof *table, table) != EFI_SUCCESS)
        return nullptr;
    // Pool memory comes with whatever it held before.
    memset(table, 0, sizeof *table);
    return install_table_or_free(screen_table_guid, table) == EFI_SUCCESS ? table : nullptr;
}

screen_table* obtain_screen_table() {
    return create_screen_table();
}

void drop_screen_table(screen_table* table) {
    if (table)
        remove_and_free_table(screen_table_guid, table);
}
