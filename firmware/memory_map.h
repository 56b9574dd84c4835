// Snapshots of the firmware's memory map.
#pragma once

#include "firmware/address.h"
#include "firmware/efi.h"

// Read by the kernel: the layout is fixed. The descriptors follow, descriptor_size bytes apart.
struct memory_map_record {
    uint64_t memory_map_size;
    uint64_t descriptor_size;
    uint32_t descriptor_version;
    uint64_t map_key;
    uint64_t map_capacity;
};
static_assert(sizeof(memory_map_record) == 40 && offsetof(memory_map_record, map_key) == 24);

// The configuration table that holds the final record.
inline constexpr EFI_GUID exit_memory_map_table =
    make_guid(0x800f683f, 0xd08b, 0x423a, 0xa293, 0x965c3c6fe2b4);

enum memory_map_flags : uint32_t {
    memory_map_private = 0,
    memory_map_installed = 1,
};

// The caller owns the record, a pool block; with memory_map_installed it is also the table
// exit_memory_map_table. On failure nothing is held or installed and the record is not written.
EFI_STATUS fetch_memory_map(memory_map_record*& record, uint32_t flags);

// Reads the map into an existing record. It allocates nothing, so it keeps the new key current.
EFI_STATUS fill_memory_map(memory_map_record& record);

// Asks how many bytes the map takes at this moment. Fails with EFI_LOAD_ERROR.
EFI_STATUS query_memory_map_size(uint64_t& map_size, uint64_t& descriptor_size,
                                 uint32_t& descriptor_version);

inline EFI_MEMORY_DESCRIPTOR* descriptors_of(memory_map_record& record) {
    return reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(&record + 1);
}

// The offset is in bytes: the firmware's descriptors may be larger than the struct.
inline EFI_MEMORY_DESCRIPTOR& descriptor_at(EFI_MEMORY_DESCRIPTOR* first, uint64_t offset) {
    return *pointer_to<EFI_MEMORY_DESCRIPTOR>(address_of(first) + offset);
}
