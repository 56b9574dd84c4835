// The kernel's initial ramdisk.
#pragma once

#include "firmware/efi.h"

// Read by the kernel: the layout is fixed.
struct initrd_table {
    uint64_t address;
    uint64_t size;
};
static_assert(sizeof(initrd_table) == 16 && offsetof(initrd_table, size) == 8);

// Names both the table and the device path on which a loader offers a ramdisk.
inline constexpr EFI_GUID ORVIK_EFI_INITRD_MEDIA_GUID =
    make_guid(0x5568e427, 0x68fc, 0x4f3d, 0xac74, 0xca555231cc68);

// Takes the loader's ramdisk or else, given a loaded image, the "initrd=" files; measures it and
// installs its table, whose address goes to a result that is not null. Having no ramdisk is a
// success. A failure is logged and holds nothing. The soft limit applies to files only.
EFI_STATUS load_initial_ramdisk(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, uint64_t soft_limit,
                                uint64_t hard_limit, const initrd_table** result);
