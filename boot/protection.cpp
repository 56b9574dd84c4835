/*
 * Brings the caches into line with the kernel bytes just written, then narrows the permissions of
 * its pages through the firmware's memory attribute protocol. Both steps rely on
 * image_code_extent, which splits the image into code at the front and data behind it. Without the
 * protocol the permissions stay as they are.
 */
#include "boot/protection.h"

#include "firmware/log.h"
#include "firmware/processor.h"
#include "firmware/system.h"

// CODE_EXTENT, as given to the packing step: where the kernel's code ends and its data begins.
extern "C" const uint32_t image_code_extent;

constexpr uint64_t ctr_idc = 1U << 28;
constexpr uint64_t clidr_louis = 7U << 21;
constexpr uint64_t clidr_loc = 7U << 24;
constexpr uint64_t clidr_louu = 7U << 27;

// With IDC set, instruction fetch sees new data without a clean. Otherwise the cache level fields
// decide: when they are zero, no level needs cleaning before instruction fetch can see the data.
static bool needs_data_cache_clean(uint64_t ctr) {
    if (ctr & ctr_idc)
        return false;
    const uint64_t clidr = read_clidr_el1();
    return (clidr & clidr_loc) && (clidr & (clidr_louis | clidr_louu));
}

static uint64_t data_cache_line_size(uint64_t ctr) {
    // The field is the base-2 logarithm of the line length in 4-byte words: a value of 4 gives 4
    // << 4 = 64 bytes.
    const uint64_t dminline = (ctr >> 16) & 0xF;
    return 4UL << dminline;
}

void prepare_image_for_execution(uint64_t base, uint64_t size) {
    const uint64_t ctr = read_ctr_el0();
    if (needs_data_cache_clean(ctr)) {
        const uint64_t line_size = data_cache_line_size(ctr);
        // The division drops a remainder, so the code extent has to be a multiple of the line
        // size.
        clean_data_cache_lines(base, line_size, image_code_extent / line_size);
        // Otherwise the instruction cache could refill from memory that the clean has not reached.
        data_barrier();
    }
    invalidate_instruction_caches();
    data_barrier();
    instruction_barrier();

    protect_kernel_image(base, static_cast<uint32_t>(size), image_code_extent);
}

void protect_kernel_image(uint64_t base, uint32_t size, uint64_t code_extent) {
    EFI_MEMORY_ATTRIBUTE_PROTOCOL* mapper = nullptr;
    if (locate_protocol(EFI_MEMORY_ATTRIBUTE_PROTOCOL_GUID, mapper) != EFI_SUCCESS)
        return;

    uint64_t attributes = 0;
    // Asks about the whole image at once, so pages with differing attributes give an error and
    // nothing is changed.
    const EFI_STATUS status = mapper->GetMemoryAttributes(mapper, base, size, &attributes);
    if (status != EFI_SUCCESS) {
        log_message(LOG_WARNING "Failed to retrieve memory attributes for image region: 0x%lx\n",
                    status);
        return;
    }

    // Read-only first, so that the code is never made executable while it is writable.
    if (mapper->SetMemoryAttributes(mapper, base, code_extent, EFI_MEMORY_RO) != EFI_SUCCESS) {
        log_message(LOG_WARNING "Failed to remap code region read-only\n");
        return;
    }

    // If the image was mapped non-executable, the code must be opened; if it was executable, the
    // data must be closed instead.
    if (attributes & EFI_MEMORY_XP) {
        if (mapper->ClearMemoryAttributes(mapper, base, code_extent, EFI_MEMORY_XP) != EFI_SUCCESS)
            log_message(LOG_WARNING "Failed to remap code region executable\n");
    } else if (mapper->SetMemoryAttributes(mapper, base + code_extent, size - code_extent,
                                           EFI_MEMORY_XP) != EFI_SUCCESS) {
        log_message(LOG_WARNING "Failed to remap data region non-executable\n");
    }
}
