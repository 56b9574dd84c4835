// The device tree that the kernel receives.
#pragma once

#include "firmware/memory_map.h"
#include "handoff/tree_source.h"

constexpr int boot_fdt_capacity = 0x200000;

// Builds the packed tree in a buffer of boot_fdt_capacity bytes: the source without its memory
// reservations, and with "/chosen" filled in. The memory-map properties hold placeholders.
bool build_boot_tree(void* tree, const tree_source& source, const char* command_line);

// Overwrites the placeholders in place. Neither allocates nor prints.
bool update_memory_map_properties(void* tree, memory_map_record& map);
