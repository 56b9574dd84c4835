#pragma once

#include "firmware/efi.h"

// Installs the kernel's tables and enters it. If it returns at all, it is with an error.
EFI_STATUS run_handoff_sequence(EFI_HANDLE image, const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                                uint64_t kernel_load_address, const char* command_line);
