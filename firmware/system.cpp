/*
 * Holds the system table pointer and the helpers that work through it: one frees pool memory, the
 * others find, install and remove configuration tables.
 */
#include "firmware/system.h"

#include "firmware/string.h"

EFI_SYSTEM_TABLE* firmware_system_table;

void release_pool_ref(void* pointer_address) {
    // The cleanup attribute passes the address of the variable, not its value, so the block is
    // loaded through it.
    void* block = *static_cast<void**>(pointer_address);
    if (block)
        boot_services()->FreePool(block);
}

void* find_config_table(EFI_GUID guid) {
    const auto count = static_cast<int32_t>(firmware_system_table->NumberOfTableEntries);
    for (int32_t i = 0; i < count; i++) {
        const EFI_CONFIGURATION_TABLE& entry = firmware_system_table->ConfigurationTable[i];
        if (memcmp(&entry.VendorGuid, &guid, sizeof guid) == 0)
            return entry.VendorTable;
    }
    return nullptr;
}

EFI_STATUS install_table_or_free(const EFI_GUID& guid, void* table) {
    const EFI_STATUS status = boot_services()->InstallConfigurationTable(&guid, table);
    if (status != EFI_SUCCESS)
        boot_services()->FreePool(table);
    return status;
}

void remove_and_free_table(const EFI_GUID& guid, void* table) {
    // A null table asks the firmware to delete the entry. This comes before the free, while the
    // entry still refers to a live block.
    boot_services()->InstallConfigurationTable(&guid, nullptr);
    boot_services()->FreePool(table);
}
