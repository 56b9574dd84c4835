#pragma once

#include "firmware/efi.h"

// The mode that graphics_request asks for, or the current one when that cannot be had.
uint32_t choose_graphics_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output);
