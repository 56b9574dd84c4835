// Where the kernel's device tree comes from.
#pragma once

#include "firmware/efi.h"

struct tree_source {
    const void* tree; // Null when there is none, and an empty tree is to be made.
    uint64_t size;
    bool is_file; // Then the tree lies in pages of ours; the firmware's is only borrowed.
};

// Prefers a "dtb=" file, while Secure Boot is off, to the firmware's tree. Fails, with a message,
// only when the file cannot be loaded.
EFI_STATUS choose_tree_source(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                              const char* command_line, tree_source& source);

void release_tree_source(const tree_source& source);
