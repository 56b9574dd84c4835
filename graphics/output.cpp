/*
 * Picks one graphics output, switches it to the chosen mode if that differs from the current one,
 * and describes the outcome. The description is read from the output after the switch, so it fits
 * the mode that is really in effect.
 */
#include "graphics/output.h"

#include "firmware/log.h"
#include "firmware/system.h"
#include "graphics/mode_choice.h"
#include "graphics/mode_walk.h"

static bool is_console_device(EFI_HANDLE handle) {
    void* marker = nullptr;
    // Only the presence of the protocol counts; the interface itself is not used.
    return handle_protocol(handle, EFI_CONSOLE_OUT_DEVICE_GUID, marker) == EFI_SUCCESS;
}

// A console's output is the one that somebody is looking at, so it goes before the others.
static EFI_GRAPHICS_OUTPUT_PROTOCOL* choose_output(const EFI_HANDLE* handles, size_t count) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* first_usable = nullptr;
    for (size_t i = 0; i < count; i++) {
        EFI_GRAPHICS_OUTPUT_PROTOCOL* output = nullptr;
        if (handle_protocol(handles[i], EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, output) != EFI_SUCCESS ||
            !is_usable_mode(*output->Mode->Info))
            continue;
        if (is_console_device(handles[i]))
            return output;
        // Kept as the fallback while the search for a console goes on. With usable outputs at 0
        // and 2 and the console at 2, the result is 2; without a console it is 0.
        if (!first_usable)
            first_usable = output;
    }
    return first_usable;
}

EFI_STATUS configure_graphics_output(screen_table& screen) {
    // Only the array of handles is freed on return. The protocol interfaces stay with the
    // firmware.
    [[gnu::cleanup(release_pool_ref)]] EFI_HANDLE* handles = nullptr;
    size_t count = 0;
    const EFI_STATUS status = boot_services()->LocateHandleBuffer(
        ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &count, &handles);
    if (status != EFI_SUCCESS)
        return status;

    EFI_GRAPHICS_OUTPUT_PROTOCOL* output = choose_output(handles, count);
    if (!output)
        return EFI_NOT_FOUND;

    const uint32_t target = choose_graphics_mode(output);
    // A failed switch is not fatal: the output can still be described as it stands.
    if (target != output->Mode->Mode && output->SetMode(output, target) != EFI_SUCCESS)
        log_message(LOG_ERROR "Failed to set requested mode\n");
    fill_screen_table(screen, *output->Mode);
    return EFI_SUCCESS;
}
