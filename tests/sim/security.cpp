// Random numbers, seeds, Secure Boot and measurement.

#include <algorithm>

#include "tables/seed.h"
#include "tests/sim/devices.h"

// Random numbers and seeds

static EFI_STATUS get_random(EFI_RNG_PROTOCOL* self, const EFI_GUID* algorithm, size_t size,
                             void* buffer) {
    // A null algorithm asks for the default one, so it counts as not raw. The flag is passed to
    // sim_enter so that tests can tell the two kinds of request apart.
    const bool raw = algorithm && *algorithm == EFI_RNG_ALGORITHM_RAW;
    if (const auto fault = sim_enter("GetRNG", {raw, size}))
        return *fault;

    auto& rng = *reinterpret_cast<sim_rng*>(self);
    // The count is taken before the new block is added, so noise gets 100 for the first delivery
    // and 101 for the second. The block stays in delivered, where a test can compare it with what
    // was used.
    const bytes& random = rng.delivered.emplace_back(noise(size, 100 + rng.delivered.size()));
    sim.secrets.push_back(random);
    std::ranges::copy(random, static_cast<uint8_t*>(buffer));
    return EFI_SUCCESS;
}

sim_rng& sim_add_rng() {
    // The null entry is GetInfo, so code under test can ask for random bytes but must not query
    // the list of algorithms.
    sim_rng& rng = sim_keep(sim_rng{{nullptr, get_random}, {}});
    sim_add_handle(EFI_RNG_PROTOCOL_GUID, &rng);
    return rng;
}

void sim_add_seed_variable(const bytes& seed) {
    // Variables are keyed by name, so a second seed replaces the first. The vendor stored here
    // must match in find_variable, or the variable counts as absent.
    sim.variables[u"RandomSeed"] = {seed_table_guid, EFI_VARIABLE_NON_VOLATILE, seed};
    sim.secrets.push_back(seed);
}

// The table is a 32-bit size followed by the seed, so a 32-byte seed makes 36 bytes. It is
// installed through sim_set_table and not the boot service, so no InstallConfigurationTable call
// is recorded for it.
void* sim_add_earlier_seed_table(const bytes& seed) {
    bytes size;
    append(size, static_cast<uint32_t>(seed.size()));
    void* table = sim_pool_copy(size + seed, EfiACPIReclaimMemory);
    sim_set_table(seed_table_guid, table);
    sim.secrets.push_back(seed);
    return table;
}

// Secure Boot counts as enforcing when SecureBoot is 1 and SetupMode is 0, so both variables are
// needed.
void sim_enable_secure_boot() {
    sim.variables[u"SecureBoot"] = {EFI_GLOBAL_VARIABLE, 0, {1}};
    sim.variables[u"SetupMode"] = {EFI_GLOBAL_VARIABLE, 0, {0}};
}

// Measurement

template <typename protocol>
static EFI_STATUS get_event_log(protocol* self, uint32_t format, uint64_t* location,
                                uint64_t* last_entry, uint8_t* truncated) {
    if (const auto fault = sim_enter("GetEventLog", {format}))
        return *fault;
    // Both protocols share this code. Their handles publish the measurer's own address, so tpm and
    // guest must both begin where the sim_measurer does.
    const auto& logs = reinterpret_cast<sim_measurer*>(self)->logs;
    if (!logs.contains(format))
        return EFI_INVALID_PARAMETER;

    // At an odd address, behind zeros that a malformed log may point into.
    constexpr size_t lead = 65;
    // Each call hands out a fresh copy, and last_entry turns from an offset into an address within
    // it. With a copy at 0x1000 and a last entry at offset 100, the log is at 0x1041 and the last
    // entry at 0x10A5. An empty log is reported as address 0.
    const sim_event_log& log = logs.at(format);
    const bytes& copy = sim_keep(bytes(lead) + log.content);
    *location = log.content.empty() ? 0 : address_of(copy.data()) + lead;
    *last_entry = log.last_entry ? *location + *log.last_entry : 0;
    *truncated = 0;
    return EFI_SUCCESS;
}

template <typename protocol>
static EFI_STATUS extend(protocol* self, uint64_t flags, uint64_t data, uint64_t size,
                         EFI_TCG2_EVENT* event) {
    if (const auto fault = sim_enter("HashLogExtendEvent"))
        return *fault;
    // Returning here also keeps bytes_at below from reading at address 0.
    if (flags != 0 || data == 0) {
        sim_violation("HashLogExtendEvent with flags, or without data");
        return EFI_INVALID_PARAMETER;
    }
    // Data and event are copied, so the caller may reuse its buffers. The event's Size covers its
    // own header too, so the whole structure is kept.
    reinterpret_cast<sim_measurer*>(self)->measurements.push_back(
        {bytes_at(data, size), bytes_at(address_of(event), event->Size)});
    return EFI_SUCCESS;
}

static EFI_STATUS map_pcr(EFI_CC_MEASUREMENT_PROTOCOL* /*self*/, uint32_t pcr, uint32_t* index) {
    if (const auto fault = sim_enter("MapPcrToMrIndex"))
        return *fault;
    *index = sim_register_for_pcr_9;
    // The index is written for other PCRs as well, so the status alone tells whether the mapping
    // is valid.
    return pcr == 9 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

sim_measurer& sim_add_tpm() {
    sim_measurer& measurer = sim_keep(sim_measurer{});
    measurer.tpm = {nullptr, get_event_log, extend};
    sim_add_handle(EFI_TCG2_PROTOCOL_GUID, &measurer);
    return measurer;
}

sim_measurer& sim_add_confidential_guest() {
    sim_measurer& measurer = sim_keep(sim_measurer{});
    measurer.guest = {nullptr, get_event_log, extend, map_pcr};
    sim_add_handle(EFI_CC_MEASUREMENT_PROTOCOL_GUID, &measurer);
    return measurer;
}

// Event logs, written field by field so as not to share the image's declarations.

static bytes little_endian(uint64_t value, size_t size) {
    // Taking the first bytes of the value relies on a little-endian host, and size must not exceed
    // 8. The value 3 in four bytes becomes 03 00 00 00.
    return bytes_at(address_of(&value), size);
}

// The fields are PCR index, type, SHA-1 digest and data size, 32 bytes before the data. The index
// and digest are left zero.
bytes legacy_event(uint32_t type, const bytes& data) {
    return bytes(4) + little_endian(type, 4) + bytes(20) + little_endian(data.size(), 4) + data;
}

bytes spec_id_event() {
    // The text has 15 characters, so 16 bytes take in its terminator.
    const bytes signature = bytes_at(address_of("Spec ID Event03"), 16);
    // Type 3 is EV_NO_ACTION. After the signature and eight zeros come the number of algorithms,
    // an id and digest size for each, and an empty vendor field. That is 37 bytes of data and 69
    // for the event.
    return legacy_event(3, signature + bytes(8) + little_endian(2, 4) +
                               bytes{sha1, 0, 20, 0, sha256, 0, 32, 0} + bytes(1));
}

// Each digest follows its algorithm id, 20 bytes for SHA-1 and 32 for others. With SHA-1, SHA-256
// and 10 bytes of data, the event takes 12 + 22 + 34 + 4 + 10 = 82 bytes.
bytes agile_event(uint32_t type, const std::vector<uint16_t>& algorithms, uint32_t data_size) {
    bytes event = bytes(4) + little_endian(type, 4) + little_endian(algorithms.size(), 4);
    for (const uint16_t algorithm : algorithms)
        event = event + little_endian(algorithm, 2) + noise(algorithm == sha1 ? 20 : 32, 3);
    return event + little_endian(data_size, 4) + noise(data_size, 4);
}

sim_event_log event_log_of(const std::vector<bytes>& events) {
    sim_event_log log;
    for (const bytes& event : events) {
        // The offset is taken before the event is appended, so the loop ends with the start of the
        // last one. Events of 69 and 82 bytes leave 69, and an empty list assigns nothing.
        log.last_entry = log.content.size();
        log.content = log.content + event;
    }
    return log;
}

// The final events table has a version of 1 and an event count, eight bytes each, ahead of the
// events.
bytes final_events_of(const std::vector<bytes>& events) {
    return little_endian(1, 8) + little_endian(events.size(), 8) + event_log_of(events).content;
}
