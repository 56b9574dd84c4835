/*
 * Copies the firmware's measurement log into a table for the kernel. find_log picks the source and
 * format, size_of_log and size_of_final_events measure what is there, and install_tpm_event_log
 * allocates, fills and installs the copy. The measurement protocol for confidential guests is
 * asked only when there is no TPM protocol, not when a TPM protocol has no log.
 */
#include "tables/event_log.h"

#include "firmware/address.h"
#include "firmware/log.h"
#include "firmware/memory.h"
#include "firmware/system.h"
#include "tables/event_size.h"

namespace {

// Points into the firmware's own memory. A last entry of 0 means an empty log, and the final
// events are null when there is no such table or the log has the older format.
struct firmware_log {
    uint32_t format;
    uint64_t location;
    uint64_t last_entry;
    const void* final_events;
};

} // namespace

template <typename protocol>
static bool get_event_log(protocol* measurer, uint32_t format, firmware_log& log) {
    uint8_t truncated = 0;
    // Resets the whole record, so that a failed try leaves nothing behind for the next format.
    log = {format, 0, 0, nullptr};
    const EFI_STATUS status =
        measurer->GetEventLog(measurer, format, &log.location, &log.last_entry, &truncated);
    return status == EFI_SUCCESS && log.location != 0;
}

static bool find_log(firmware_log& log) {
    EFI_TCG2_PROTOCOL* tpm = nullptr;
    if (locate_protocol(EFI_TCG2_PROTOCOL_GUID, tpm) == EFI_SUCCESS) {
        if (!get_event_log(tpm, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log))
            return get_event_log(tpm, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, log);
        log.final_events = find_config_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID);
        return true;
    }

    EFI_CC_MEASUREMENT_PROTOCOL* guest = nullptr;
    if (locate_protocol(EFI_CC_MEASUREMENT_PROTOCOL_GUID, guest) != EFI_SUCCESS ||
        !get_event_log(guest, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log))
        return false;
    log.final_events = find_config_table(EFI_CC_FINAL_EVENTS_TABLE_GUID);
    return true;
}

static uint32_t size_of_event_at(uint64_t address, const firmware_log& log) {
    // The first entry of the main log gives the digest sizes for the final events too, so both
    // kinds can be measured here.
    return crypto_agile_event_size(pointer_to<TCG_PCR_EVENT2>(address),
                                   pointer_to<TCG_PCR_EVENT>(log.location));
}

// The firmware tells where the last entry starts, but not where it ends.
static uint64_t size_of_log(const firmware_log& log) {
    if (log.last_entry == 0)
        return 0;
    // If the last entry starts 512 bytes into the log and is 60 bytes long, the log has 572 bytes.
    const uint64_t offset = log.last_entry - log.location;
    if (log.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2)
        return offset + size_of_event_at(log.last_entry, log);
    return offset + sizeof(TCG_PCR_EVENT) + pointer_to<TCG_PCR_EVENT>(log.last_entry)->EventSize;
}

static uint32_t size_of_final_events(const firmware_log& log) {
    const auto* table = static_cast<const EFI_TCG2_FINAL_EVENTS_TABLE*>(log.final_events);
    if (!table)
        return 0;

    uint32_t total = 0;
    for (auto count = static_cast<int32_t>(table->NumberOfEvents); count > 0; count--) {
        const uint32_t size = size_of_event_at(address_of(table + 1) + total, log);
        // Without the size of this event the start of the next is unknown, so the total covers
        // only the events before it.
        if (size == 0)
            break;
        total += size;
    }
    return total;
}

void install_tpm_event_log() {
    firmware_log log = {};
    if (!find_log(log))
        return;

    // The sum wraps when a malformed log ends just before it begins.
    const uint64_t log_size = size_of_log(log);
    const uint64_t table_size = sizeof(event_log_table) + log_size;
    event_log_table* table = nullptr;
    if (table_size < log_size || allocate_pool(EfiLoaderData, table_size, table) != EFI_SUCCESS) {
        log_message(LOG_ERROR "Unable to allocate memory for event log\n");
        return;
    }

    // The log starts at byte 9 of a 12-byte structure, so the copy does not reach the end of the
    // allocation. For a log of 100 bytes the table has 112 and the copy ends at 109; the last
    // three stay zero from here.
    memset(table, 0, table_size);
    table->log_size = static_cast<uint32_t>(log_size);
    table->final_events_bytes = size_of_final_events(log);
    table->log_format = static_cast<uint8_t>(log.format);
    memmove(table->log_data, pointer_to(log.location), log_size);
    install_table_or_free(event_log_table_guid, table);
}
