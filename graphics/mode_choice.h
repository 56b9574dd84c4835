#pragma once

#include "firmware/efi.h"

// The mode that graphics_request asks for. A number or a resolution that cannot be had gives the
// current mode; "auto" gives mode 0 when it finds none.
uint32_t choose_graphics_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output);
