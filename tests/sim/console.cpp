// The console, and the timer that bounds a wait for a key. No time passes.

#include "tests/sim/firmware.h"

// Only a write that reaches the end is kept. A faulted one leaves no text, though sim_enter has
// recorded the call.
static EFI_STATUS output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* /*self*/, const char16_t* text) {
    if (const auto fault = sim_enter("OutputString"))
        return *fault;
    sim.console_writes.emplace_back(text);
    return EFI_SUCCESS;
}

std::string sim_console() {
    std::string text;
    for (const std::u16string& write : sim.console_writes) {
        for (const char16_t unit : write) {
            if (unit != '\r')
                text += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
    }
    return text;
}

static EFI_STATUS read_key(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* /*self*/, EFI_INPUT_KEY* key) {
    if (const auto fault = sim_enter("ReadKeyStroke"))
        return *fault;
    // The flag is the whole keyboard state. One press satisfies one read, and the next read gets
    // EFI_NOT_READY until the flag is set again.
    if (!sim.key_pressed)
        return EFI_NOT_READY;
    sim.key_pressed = false;
    *key = {0, u' '};
    return EFI_SUCCESS;
}

// An event is just the address of a field of sim, compared but never followed. It stays valid
// across resets because sim is a global.
static EFI_EVENT key_event() {
    return &sim.key_pressed;
}

// All timers share this one address, so open_events can only count them, not tell them apart.
static EFI_EVENT timer_event() {
    return &sim.open_events;
}

static EFI_STATUS create_event(uint32_t type, size_t level, void* function, void* context,
                               EFI_EVENT* event) {
    if (const auto fault = sim_enter("CreateEvent"))
        return *fault;
    if (type != EVT_TIMER || level != 0 || function || context)
        sim_violation("CreateEvent for anything but a plain timer");
    sim.open_events++;
    *event = timer_event();
    return EFI_SUCCESS;
}

static EFI_STATUS set_timer(EFI_EVENT event, EFI_TIMER_DELAY delay, uint64_t time) {
    if (event != timer_event())
        sim_violation("SetTimer on something that is no timer");
    return sim_enter("SetTimer", {delay, time}).value_or(EFI_SUCCESS);
}

static EFI_STATUS wait_for_event(size_t count, EFI_EVENT* events, size_t* index) {
    if (const auto fault = sim_enter("WaitForEvent"))
        return *fault;
    // A pressed key wins over the timer, and without one the timer counts as fired at once, even
    // if it was never set. A wait that leaves out the signalled event is a violation: with a key
    // pressed, waiting for the timer alone is reported.
    const void* signalled = sim.key_pressed ? key_event() : timer_event();
    for (*index = 0; *index < count; ++*index) {
        if (events[*index] == signalled)
            return EFI_SUCCESS;
    }
    sim_violation("WaitForEvent would never return");
    return EFI_INVALID_PARAMETER;
}

static EFI_STATUS close_event(EFI_EVENT event) {
    // The count drops before sim_enter is asked for a fault, so a close that is made to fail still
    // closes the timer.
    if (event != timer_event() || sim.open_events-- == 0)
        sim_violation("CloseEvent on an event that is not open");
    return sim_enter("CloseEvent").value_or(EFI_SUCCESS);
}

static EFI_STATUS stall(size_t microseconds) {
    return sim_enter("Stall", {microseconds}).value_or(EFI_SUCCESS);
}

void sim_reset_console() {
    sim.system_table.ConOut = &sim_keep(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL{nullptr, output_string});
    sim.system_table.ConIn =
        &sim_keep(EFI_SIMPLE_TEXT_INPUT_PROTOCOL{nullptr, read_key, key_event()});
    sim.boot_services.CreateEvent = create_event;
    sim.boot_services.SetTimer = set_timer;
    sim.boot_services.WaitForEvent = wait_for_event;
    sim.boot_services.CloseEvent = close_event;
    sim.boot_services.Stall = stall;
}
