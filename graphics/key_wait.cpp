/*
 * Waits for a key with a time limit, by waiting on the key event and a timer event together.
 */
#include "graphics/key_wait.h"

#include "firmware/system.h"

// SetTimer counts in units of 100 ns.
constexpr uint64_t timer_units_per_microsecond = 10;

static EFI_STATUS wait_with_timer(EFI_EVENT timer, uint64_t microseconds, EFI_INPUT_KEY& key) {
    EFI_STATUS status =
        boot_services()->SetTimer(timer, TimerRelative, microseconds * timer_units_per_microsecond);
    if (status != EFI_SUCCESS)
        return status;

    // The order gives the index its meaning: 0 is the key, 1 the timer.
    EFI_EVENT events[] = {firmware_system_table->ConIn->WaitForKey, timer};
    size_t index = 0;
    status = boot_services()->WaitForEvent(2, events, &index);
    if (status != EFI_SUCCESS)
        return status;
    if (index != 0)
        return EFI_TIMEOUT;
    return firmware_system_table->ConIn->ReadKeyStroke(firmware_system_table->ConIn, &key);
}

EFI_STATUS wait_key_or_timeout(uint64_t microseconds, EFI_INPUT_KEY& key) {
    if (!firmware_system_table->ConIn)
        return EFI_UNSUPPORTED;

    EFI_EVENT timer = nullptr;
    EFI_STATUS status = boot_services()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer);
    if (status != EFI_SUCCESS)
        return status;
    status = wait_with_timer(timer, microseconds, key);
    // The early returns of wait_with_timer all lead back here, so the event is closed whether or
    // not the wait succeeded.
    boot_services()->CloseEvent(timer);
    return status;
}
