/*
 * Takes control from the firmware, finds the loaded-image record and the command line, then
 * inflates the kernel into pages chosen for it and hands over. The system table is stored first,
 * because console output goes through it. The pages cannot be chosen before the inflated size is
 * known, so the decoder is set up before the allocation and run after it.
 */
#include "boot/entry.h"

#include "boot/payload.h"
#include "boot/placement.h"
#include "boot/sequence.h"
#include "firmware/log.h"
#include "firmware/pages.h"
#include "firmware/random.h"
#include "firmware/stack_guard.h"
#include "firmware/system.h"
#include "options/command_line.h"
#include "options/flags.h"

constexpr uint64_t kernel_alignment_fixed = 0x200000;
constexpr uint64_t kernel_alignment_default = 0x10000;

// A failure does not stop the boot. It sets no_random_placement, and the allocation goes on with
// the 64 KiB alignment that place_kernel chose before the call.
static void draw_placement_random(uint32_t& random) {
    const EFI_STATUS status = efi_get_random_bytes(sizeof random, &random);
    if (status == EFI_SUCCESS)
        return;

    if (status == EFI_NOT_FOUND)
        log_message(LOG_INFO "EFI_RNG_PROTOCOL unavailable\n");
    else
        log_message(LOG_ERROR "efi_get_random_bytes() failed (0x%lx)\n", status);
    no_random_placement = true;
}

static EFI_STATUS place_kernel(uint64_t kernel_image_size, uint64_t& kernel_load_address) {
    // This start value selects the last slot in map order: with 10 slots, (0xFFFFFFFF * 10) >> 32
    // is 9.
    uint32_t random = random_for_last_slot;
    uint64_t alignment = kernel_alignment_default;
    if (no_random_placement) {
        log_message(LOG_INFO "KASLR disabled on kernel command line\n");
        alignment = kernel_alignment_fixed;
    } else {
        draw_placement_random(random);
    }
    return alloc_at_random_slot(kernel_image_size, alignment, kernel_load_address, random,
                                EfiLoaderCode, 0, allocation_ceiling);
}

static EFI_STATUS boot_kernel(EFI_HANDLE image, const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                              const char* command_line) {
    log_message(LOG_INFO "Decompressing Orvik Kernel...\n");
    uint64_t kernel_image_size = 0;
    EFI_STATUS status = payload_inflate_prepare(kernel_image_size);
    if (status != EFI_SUCCESS)
        return status;

    uint64_t kernel_load_address = 0;
    status = place_kernel(kernel_image_size, kernel_load_address);
    if (status != EFI_SUCCESS) {
        log_message(LOG_ERROR "Failed to allocate memory\n");
        // payload_inflate_run releases the decoder's memory itself, so this path, which does not
        // reach it, has to do so here.
        payload_inflate_release();
        return status;
    }

    status = payload_inflate_run(kernel_load_address, kernel_image_size);
    if (status == EFI_SUCCESS)
        status = run_handoff_sequence(image, loaded_image, kernel_load_address, command_line);
    // Reached after a failed inflation as well as after a handoff that came back.
    release_page_allocation(kernel_image_size, kernel_load_address);
    return status;
}

EFI_STATUS boot_image_entry(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table) {
    firmware_system_table = system_table;
    fill_stack_guard_slot();

    EFI_LOADED_IMAGE_PROTOCOL* loaded_image = nullptr;
    EFI_STATUS status = handle_protocol(image, EFI_LOADED_IMAGE_PROTOCOL_GUID, loaded_image);
    if (status != EFI_SUCCESS) {
        log_message(LOG_ERROR "Failed to locate parent's loaded image protocol\n");
        return status;
    }

    [[gnu::cleanup(release_pool_ref)]] char* command_line = nullptr;
    status = obtain_command_line(loaded_image, command_line);
    if (status != EFI_SUCCESS)
        return status;
    return boot_kernel(image, loaded_image, command_line);
}
