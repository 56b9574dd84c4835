// From the UTF-16 load options to the UTF-8 command line.
#pragma once

#include "firmware/efi.h"

// Measures the raw options and converts them, up to the first NUL or line feed. A line that is too
// long loses whole words, perhaps all of them. The caller owns the pool block; null means no
// memory.
char* load_options_to_utf8(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image);

// The same, and applies the image's own options. A failure is logged and leaves the line unwritten.
EFI_STATUS obtain_command_line(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, char*& line);
