// Virtual addresses for the firmware's runtime regions.
#pragma once

#include "firmware/efi.h"
#include "firmware/memory_map.h"

constexpr uint64_t virtual_map_start = 0x20000000;

// As a count: the runtime regions did not all fit, and the buffer must not reach the firmware.
constexpr int32_t virtual_map_outgrown = -1;

// Allocates the pool block that SetVirtualAddressMap will receive, as large as the whole memory
// map is now. It must exist early, since nothing may be allocated once the final map is known.
EFI_STATUS allocate_runtime_descriptor_buffer(EFI_MEMORY_DESCRIPTOR*& buffer,
                                              uint64_t& descriptor_size,
                                              uint32_t& descriptor_version);

// Writes each runtime region's VirtualStart into the map, and copies the region into that buffer.
// With skip_virtual_map the address is the physical one, and the buffer is not used.
void assign_runtime_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, uint64_t map_size,
                                      uint64_t descriptor_size, EFI_MEMORY_DESCRIPTOR* buffer,
                                      int32_t& count);

// Tells the kernel that the firmware never received the addresses.
void invalidate_runtime_virtual_addresses(memory_map_record& map);
