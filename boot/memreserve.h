// The table in which the kernel records memory reservations. The image only provides an empty one.
#pragma once

#include "firmware/efi.h"

// Read by the kernel: the layout is fixed. An empty table is all zero.
struct memreserve_config_table {
    uint32_t words[2];
    uint64_t long_word;
};
static_assert(sizeof(memreserve_config_table) == 16);

inline constexpr EFI_GUID memreserve_table_guid =
    make_guid(0x888eb0c6, 0x8ede, 0x4ff5, 0xa8f0, 0x9aee5cb977c2);

// Leaves an existing table as it is. A failure is logged and does not stop the boot.
void ensure_memreserve_table();
