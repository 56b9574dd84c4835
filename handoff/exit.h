// Leaving the firmware: the exit from boot services, and the jump.
#pragma once

#include "firmware/memory_map.h"

// Runs between GetMemoryMap and ExitBootServices, so it must not allocate, free or print: any of
// these could change the map. It runs again when the exit is retried.
using exit_callback = EFI_STATUS (*)(memory_map_record* map, void* context);

// After a success boot services are gone, and the map that the callback saw last is the table
// exit_memory_map_table. Once an exit has been tried, that table stays on failure too.
EFI_STATUS exit_with_final_memory_map(EFI_HANDLE image, void* context, exit_callback callback);

[[noreturn]] void jump_to_kernel(uint64_t kernel_load_address, uint64_t tree, uint64_t tree_size);
