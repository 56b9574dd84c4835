// Finds the volume that a file name from the load options belongs to.
#pragma once

#include "firmware/efi.h"

constexpr size_t longest_file_name = 255;

struct file_name {
    char16_t units[longest_file_name + 1];
};

// A name that is the text of a device path opens the volume that it leads to, and is replaced by
// the path on that volume. Any other name belongs to the image's own volume. The caller closes the
// root directory. A failure is logged.
EFI_STATUS open_volume_of(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, file_name& name,
                          EFI_FILE_PROTOCOL*& root);
