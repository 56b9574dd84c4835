/*
 * Takes the system from the firmware to the kernel. It reserves a buffer for the virtual map,
 * builds the boot device tree, exits boot services with a callback that completes both from the
 * final memory map, and jumps. What has been acquired is recorded in a handoff_state that starts
 * as zero, so that after a failure release_buffers can tell what there is to release.
 */
#include "handoff/complete.h"

#include <libfdt.h>

#include "firmware/address.h"
#include "firmware/log.h"
#include "firmware/pages.h"
#include "firmware/system.h"
#include "handoff/device_tree.h"
#include "handoff/exit.h"
#include "handoff/tree_source.h"
#include "handoff/virtual_map.h"
#include "options/flags.h"

namespace {

// Links the steps around the exit: the buffer and the tree are prepared before it, the callback
// adds the final map and the descriptor count, and enter_kernel reads them afterwards.
struct exit_callback_context {
    memory_map_record* memory_map;
    EFI_MEMORY_DESCRIPTOR* virtual_map;
    int32_t virtual_map_count;
    uint64_t device_tree;
};

// What the hand-off holds so far. All zero at its start.
struct handoff_state {
    exit_callback_context context;
    tree_source source;
    // Used twice: when the buffer is reserved, and again for SetVirtualAddressMap after the exit.
    uint64_t descriptor_size;
    uint32_t descriptor_version;
};

} // namespace

static EFI_STATUS chosen_mmap_update_callback(memory_map_record* map, void* opaque_context) {
    auto& context = *static_cast<exit_callback_context*>(opaque_context);
    // Kept for enter_kernel, which may still have to change the descriptors in this map.
    context.memory_map = map;
    assign_runtime_virtual_addresses(descriptors_of(*map), map->memory_map_size,
                                     map->descriptor_size, context.virtual_map,
                                     context.virtual_map_count);
    // The tree already exists here; only its memory map properties are brought up to date. A
    // failure is reported to the exit routine as EFI_LOAD_ERROR.
    const bool updated = update_memory_map_properties(pointer_to(context.device_tree), *map);
    return updated ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

static EFI_STATUS reserve_virtual_map(handoff_state& state) {
    // The buffer then stays null. enter_kernel tests the same flag, so it neither passes the map
    // on nor invalidates addresses.
    if (skip_virtual_map)
        return EFI_SUCCESS;
    const EFI_STATUS status = allocate_runtime_descriptor_buffer(
        state.context.virtual_map, state.descriptor_size, state.descriptor_version);
    if (status != EFI_SUCCESS)
        log_message(LOG_ERROR "Unable to retrieve UEFI memory map.\n");
    return status;
}

static EFI_STATUS build_tree_and_exit(EFI_HANDLE image,
                                      const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                                      const char* command_line, handoff_state& state) {
    if (choose_tree_source(loaded_image, command_line, state.source) != EFI_SUCCESS)
        return EFI_LOAD_ERROR;

    log_message(LOG_INFO "Exiting boot services...\n");
    exit_callback_context& context = state.context;
    // A failed allocation leaves device_tree at 0, which tells release_buffers that there are no
    // pages to free.
    if (alloc_pages_below(boot_fdt_capacity, context.device_tree, no_ceiling) != EFI_SUCCESS) {
        log_message(LOG_ERROR "Unable to allocate memory for new device tree.\n");
        return EFI_LOAD_ERROR;
    }
    // This has to precede the exit, because the callback writes into the finished tree.
    if (!build_boot_tree(pointer_to(context.device_tree), state.source, command_line)) {
        log_message(LOG_ERROR "Unable to construct new device tree.\n");
        return EFI_LOAD_ERROR;
    }
    if (exit_with_final_memory_map(image, &context, chosen_mmap_update_callback) != EFI_SUCCESS) {
        log_message(LOG_ERROR "Exit boot services failed.\n");
        return EFI_LOAD_ERROR;
    }
    return EFI_SUCCESS;
}

static bool give_virtual_map_to_firmware(const handoff_state& state) {
    const int32_t count = state.context.virtual_map_count;
    // The count is compared first, so that the marker for an outgrown buffer is not multiplied
    // into a size. Five descriptors of 48 bytes make a map of 240 bytes.
    return count != virtual_map_outgrown &&
           runtime_services()->SetVirtualAddressMap(count * state.descriptor_size,
                                                    state.descriptor_size, state.descriptor_version,
                                                    state.context.virtual_map) == EFI_SUCCESS;
}

// There is no way back and no console any more, so a kernel without runtime services must do.
[[noreturn]] static void enter_kernel(uint64_t kernel_load_address, const handoff_state& state) {
    if (!skip_virtual_map && !give_virtual_map_to_firmware(state))
        invalidate_runtime_virtual_addresses(*state.context.memory_map);

    const uint64_t tree = state.context.device_tree;
    // The size comes from the tree's own header, not from the capacity of its buffer.
    jump_to_kernel(kernel_load_address, tree, fdt_totalsize(pointer_to(tree)));
}

static void release_buffers(handoff_state& state) {
    // The size must be the one used for the allocation, since nothing else records it.
    if (state.context.device_tree != 0)
        release_page_allocation(boot_fdt_capacity, state.context.device_tree);
    // Also reached before a source was chosen, with the record still all zero.
    release_tree_source(state.source);
    release_pool_ref(static_cast<void*>(&state.context.virtual_map));
}

EFI_STATUS complete_handoff(EFI_HANDLE image, const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                            uint64_t kernel_load_address, const char* command_line) {
    handoff_state state = {};
    EFI_STATUS status = reserve_virtual_map(state);
    if (status == EFI_SUCCESS)
        status = build_tree_and_exit(image, loaded_image, command_line, state);
    // enter_kernel does not return, so what follows is the failure path alone.
    if (status == EFI_SUCCESS)
        enter_kernel(kernel_load_address, state);

    release_buffers(state);
    log_message(LOG_ERROR "Failed to update FDT and exit boot services\n");
    return status;
}
