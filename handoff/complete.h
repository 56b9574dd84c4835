#pragma once

#include "firmware/efi.h"

// Builds the device tree, leaves boot services and enters the kernel. Returns only on failure,
// after logging it and releasing the tree and its other buffers.
EFI_STATUS complete_handoff(EFI_HANDLE image, const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                            uint64_t kernel_load_address, const char* command_line);
