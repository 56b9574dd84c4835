#pragma once

#include "firmware/efi.h"

// The PE entry point. Returns only when the boot failed, with the failing step's status.
extern "C" EFI_STATUS boot_image_entry(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table);
