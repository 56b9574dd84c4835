// The walk over a graphics output's modes.
#pragma once

#include "firmware/efi.h"

// The information is valid only during the call.
using gop_mode_predicate = bool (*)(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info, uint32_t mode,
                                    uint64_t context);

// Gives the lowest mode that the predicate accepts, or else the context's low 32 bits. A mode that
// cannot be queried is passed over.
uint32_t for_each_gop_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output, gop_mode_predicate predicate,
                           uint64_t context);

// Whether the mode has a framebuffer that the kernel can draw into.
inline bool is_usable_mode(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
    return info.PixelFormat <= PixelBitMask;
}
