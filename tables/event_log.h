// A copy of the firmware's measurement log, which itself lies in memory that the kernel reuses.
#pragma once

#include "firmware/efi.h"

// Read by the kernel: the layout is fixed. Three zero bytes follow the log.
struct event_log_table {
    uint32_t log_size;
    uint32_t final_events_bytes; // How much of the final-events table the copy already holds.
    uint8_t log_format;
    uint8_t log_data[];
};
static_assert(sizeof(event_log_table) == 12 && offsetof(event_log_table, log_data) == 9);

inline constexpr EFI_GUID event_log_table_guid =
    make_guid(0xb7799cb0, 0xeca2, 0x4943, 0x9667, 0x1fae07b747fa);

// Installs nothing when the firmware has no log. Only a lack of memory is reported.
void install_tpm_event_log();
