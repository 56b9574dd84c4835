#pragma once

#include "firmware/efi.h"

// Fills the buffer by the firmware's default algorithm. EFI_NOT_FOUND means that the firmware
// has no random source.
EFI_STATUS efi_get_random_bytes(uint64_t size, void* buffer);
