#pragma once

#include "firmware/efi.h"

// The PE entry point. If it returns at all, it is with an error status.
extern "C" EFI_STATUS boot_image_entry(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table);
