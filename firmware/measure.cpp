/*
 * Hashes data into a measurement register through the firmware and logs a tagged event that names
 * the data. measure_buffer looks for the TCG2 protocol first and falls back on the confidential
 * computing one, where the PCR must first be mapped to a register index. Both paths end in
 * extend_register, which builds the event in pool memory, passes it to the protocol and releases
 * it.
 */
#include "firmware/measure.h"

#include "firmware/address.h"
#include "firmware/log.h"
#include "firmware/memory.h"
#include "firmware/system.h"

struct measure_tag_entry {
    uint32_t pcr;
    uint32_t tag_id;
    // Counts the terminator: "Orvik initrd" has 12 characters and so takes 13 bytes.
    uint32_t tag_text_size;
    char tag_text[52];
};

// Indexed by measure_tag, so the entries must stay in the order of that enum's values.
constexpr measure_tag_entry measure_tag_table[] = {
    {9, 0x8F3B22EC, 13, "Orvik initrd"},
    {9, 0x8F3B22ED, 26, "LOADED_IMAGE::LoadOptions"},
};

// Read by the firmware and by whoever verifies the log: the layout is fixed. The text follows.
struct [[gnu::packed]] tagged_event {
    EFI_TCG2_EVENT event;
    uint32_t tag_id;
    uint32_t tag_text_size;
};
static_assert(sizeof(tagged_event) == 26);

static EFI_STATUS create_event(const measure_tag_entry& entry, uint32_t register_index,
                               tagged_event*& tagged) {
    // Covers the fixed part and the text: 26 + 13 = 39 bytes for the initrd.
    const uint32_t size = sizeof *tagged + entry.tag_text_size;
    const EFI_STATUS status = allocate_pool(EfiLoaderData, size, tagged);
    if (status != EFI_SUCCESS)
        return status;

    const EFI_TCG2_EVENT_HEADER header = {.HeaderSize = sizeof header,
                                          .HeaderVersion = 1,
                                          .PCRIndex = register_index,
                                          .EventType = EV_EVENT_TAG};
    *tagged = {{size, header}, entry.tag_id, entry.tag_text_size};
    memmove(tagged + 1, entry.tag_text, entry.tag_text_size);
    return EFI_SUCCESS;
}

static EFI_STATUS warn_on_failure(measure_tag tag, EFI_STATUS status) {
    if (status != EFI_SUCCESS)
        log_message(LOG_WARNING "Failed to measure data for event %d: 0x%lx\n", tag, status);
    return status;
}

// A template, because the two protocols are separate types whose HashLogExtendEvent is called with
// the same arguments.
template <typename protocol>
static EFI_STATUS extend_register(protocol* measurer, uint32_t register_index, const void* data,
                                  uint64_t size, measure_tag tag) {
    // The cleanup runs on every way out of the function, so the event lives only as long as the
    // call that logs it.
    [[gnu::cleanup(release_pool_ref)]] tagged_event* tagged = nullptr;
    EFI_STATUS status = create_event(measure_tag_table[tag], register_index, tagged);
    if (status == EFI_SUCCESS)
        status = measurer->HashLogExtendEvent(measurer, 0, address_of(data), size, &tagged->event);
    return warn_on_failure(tag, status);
}

EFI_STATUS measure_buffer(const void* data, uint64_t size, measure_tag tag) {
    const uint32_t pcr = measure_tag_table[tag].pcr;

    EFI_TCG2_PROTOCOL* tpm = nullptr;
    locate_protocol(EFI_TCG2_PROTOCOL_GUID, tpm);
    if (tpm)
        return extend_register(tpm, pcr, data, size, tag);

    EFI_CC_MEASUREMENT_PROTOCOL* guest = nullptr;
    locate_protocol(EFI_CC_MEASUREMENT_PROTOCOL_GUID, guest);
    if (!guest)
        return EFI_UNSUPPORTED;

    uint32_t register_index = 0;
    const EFI_STATUS status = guest->MapPcrToMrIndex(guest, pcr, &register_index);
    if (status != EFI_SUCCESS)
        return warn_on_failure(tag, status);
    return extend_register(guest, register_index, data, size, tag);
}
