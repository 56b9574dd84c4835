// A pool of random bytes for the kernel.
#pragma once

#include "firmware/efi.h"

// Read by the kernel: the layout is fixed.
struct seed_table {
    uint32_t seed_size;
    uint8_t seed_bytes[];
};
static_assert(sizeof(seed_table) == 4);

// Also the vendor of the variable "RandomSeed".
inline constexpr EFI_GUID seed_table_guid =
    make_guid(0x1ce1e5bc, 0x7ceb, 0x42f2, 0x81e5, 0x8aadf180f57b);

// Joins bytes from the firmware's random source, from "RandomSeed" (which it deletes) and from a
// table that an earlier loader left. On failure an earlier table stays as it is.
EFI_STATUS install_seed_table();
