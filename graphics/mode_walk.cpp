/*
 * Queries the modes in ascending order and shows them to a predicate until it accepts one.
 */
#include "graphics/mode_walk.h"

#include "firmware/system.h"

uint32_t for_each_gop_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output, gop_mode_predicate predicate,
                           uint64_t context) {
    const uint32_t count = output->Mode->MaxMode;
    for (uint32_t mode = 0; mode < count; mode++) {
        // Declared inside the loop, so the block is freed at the end of each pass and also on the
        // early return.
        [[gnu::cleanup(release_pool_ref)]] EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
        size_t size = 0;
        if (output->QueryMode(output, mode, &size, &info) == EFI_SUCCESS &&
            predicate(*info, mode, context))
            return mode;
    }
    return static_cast<uint32_t>(context);
}
