/*
 * Fetches the firmware's memory map into a single pool block that holds a record and room for the
 * descriptors. The size is queried first, then the block is allocated and, on request, installed
 * as a table; the fill comes last, because the earlier steps can change the map.
 */
#include "firmware/memory_map.h"

#include "firmware/system.h"

// Descriptors by which the map may grow between the size query and the last fill.
constexpr uint64_t memory_map_headroom = 32;

EFI_STATUS query_memory_map_size(uint64_t& map_size, uint64_t& descriptor_size,
                                 uint32_t& descriptor_version) {
    uint64_t key = 0;
    map_size = 0;
    // With a size of 0 the firmware reports the space it needs by failing with
    // EFI_BUFFER_TOO_SMALL, so that status is the expected one and any other is an error.
    const EFI_STATUS status = boot_services()->GetMemoryMap(&map_size, nullptr, &key,
                                                            &descriptor_size, &descriptor_version);
    return status == EFI_BUFFER_TOO_SMALL ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

EFI_STATUS fill_memory_map(memory_map_record& record) {
    // GetMemoryMap replaces the size with the bytes it used, so each fill starts again from the
    // full capacity.
    record.memory_map_size = record.map_capacity;
    return boot_services()->GetMemoryMap(&record.memory_map_size, descriptors_of(record),
                                         &record.map_key, &record.descriptor_size,
                                         &record.descriptor_version);
}

static EFI_STATUS allocate_record(EFI_MEMORY_TYPE type, memory_map_record*& record) {
    uint64_t map_size = 0;
    uint64_t descriptor_size = 0;
    uint32_t descriptor_version = 0;
    EFI_STATUS status = query_memory_map_size(map_size, descriptor_size, descriptor_version);
    if (status != EFI_SUCCESS)
        return status;

    // With descriptors of 48 bytes, the headroom adds 32 * 48 = 1536 bytes.
    const uint64_t capacity = map_size + memory_map_headroom * descriptor_size;
    status = allocate_pool(type, sizeof *record + capacity, record);
    if (status == EFI_SUCCESS)
        record->map_capacity = capacity;
    return status;
}

EFI_STATUS fetch_memory_map(memory_map_record*& record, uint32_t flags) {
    const bool installed = flags & memory_map_installed;
    memory_map_record* block = nullptr;
    EFI_STATUS status = allocate_record(installed ? EfiACPIReclaimMemory : EfiLoaderData, block);

    // Installed before the fill, since installing can change the map.
    if (status == EFI_SUCCESS && installed)
        status = install_table_or_free(exit_memory_map_table, block);
    if (status != EFI_SUCCESS)
        return status;

    status = fill_memory_map(*block);
    // The caller's pointer is set only once the map is filled; on a failure it keeps its old
    // value.
    if (status == EFI_SUCCESS)
        record = block;
    else if (installed)
        remove_and_free_table(exit_memory_map_table, block);
    else
        boot_services()->FreePool(block);
    return status;
}
