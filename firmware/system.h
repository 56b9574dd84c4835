// Access to the firmware's services. Always go through the system table and never cache what it
// holds: the firmware clears some of its members when boot services end.
#pragma once

#include "firmware/efi.h"

// Written once, by the entry point.
extern EFI_SYSTEM_TABLE* firmware_system_table;

inline EFI_BOOT_SERVICES* boot_services() {
    return firmware_system_table->BootServices;
}

inline EFI_RUNTIME_SERVICES* runtime_services() {
    return firmware_system_table->RuntimeServices;
}

// Typed forms of the services that answer through a void**.

template <typename record>
EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, size_t size, record*& block) {
    return boot_services()->AllocatePool(type, size, reinterpret_cast<void**>(&block));
}

template <typename protocol>
EFI_STATUS locate_protocol(const EFI_GUID& guid, protocol*& interface) {
    return boot_services()->LocateProtocol(&guid, nullptr, reinterpret_cast<void**>(&interface));
}

template <typename protocol>
EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID& guid, protocol*& interface) {
    return boot_services()->HandleProtocol(handle, &guid, reinterpret_cast<void**>(&interface));
}

// Finds the protocol on the device that the path leads to, and moves the path behind that device.
template <typename protocol>
EFI_STATUS locate_protocol_on_path(const EFI_GUID& guid, const EFI_DEVICE_PATH_PROTOCOL*& path,
                                   protocol*& interface) {
    EFI_HANDLE device = nullptr;
    const EFI_STATUS status = boot_services()->LocateDevicePath(&guid, &path, &device);
    return status == EFI_SUCCESS ? handle_protocol(device, guid, interface) : status;
}

// For [[gnu::cleanup]] on a pointer to pool memory, which may still be null when its scope ends.
void release_pool_ref(void* pointer_address);

// The first configuration table with this GUID, or null.
void* find_config_table(EFI_GUID guid);

// Hands a pool block over as a configuration table, or frees it when the firmware refuses.
EFI_STATUS install_table_or_free(const EFI_GUID& guid, void* table);

// Takes an installed pool block back. It is freed even when the firmware refuses the removal.
void remove_and_free_table(const EFI_GUID& guid, void* table);
