#pragma once

#include "firmware/efi.h"

// The last stretch, from the device tree to the jump. If it returns, it has logged the failure and
// released the tree and its other buffers.
EFI_STATUS complete_handoff(EFI_HANDLE image, const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                            uint64_t kernel_load_address, const char* command_line);
