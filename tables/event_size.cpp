/*
 * Works out the length of a log entry whose digests vary in number and size. The log's first entry
 * is checked and supplies the list of algorithms; the digests of the given event are then stepped
 * over one by one to reach the data size behind them. A result of 0 means that the entry cannot be
 * measured, so a caller walking the log must stop there.
 */
#include "tables/event_size.h"

#include "firmware/address.h"
#include "firmware/string.h"

static const TCG_EfiSpecIDEventStruct* spec_id_of(const TCG_PCR_EVENT* first) {
    static constexpr uint8_t zero_digest[sizeof first->Digest] = {};
    const auto* spec_id = reinterpret_cast<const TCG_EfiSpecIDEventStruct*>(first + 1);
    // The 16 bytes compared are the 15 characters of the signature and its terminator.
    const bool valid = first->PCRIndex == 0 && first->EventType == EV_NO_ACTION &&
                       memcmp(first->Digest, zero_digest, sizeof zero_digest) == 0 &&
                       memcmp(spec_id->signature, "Spec ID Event03", 16) == 0 &&
                       spec_id->numberOfAlgorithms != 0;
    return valid ? spec_id : nullptr;
}

static const TCG_EfiSpecIdEventAlgorithmSize*
find_algorithm(const TCG_EfiSpecIDEventStruct* spec_id, uint16_t id) {
    const auto* algorithms = reinterpret_cast<const TCG_EfiSpecIdEventAlgorithmSize*>(spec_id + 1);
    for (uint32_t i = 0; i < spec_id->numberOfAlgorithms; i++) {
        if (algorithms[i].algorithmId == id)
            return &algorithms[i];
    }
    return nullptr;
}

uint32_t crypto_agile_event_size(const TCG_PCR_EVENT2* event, const TCG_PCR_EVENT* first) {
    const TCG_EfiSpecIDEventStruct* spec_id = spec_id_of(first);
    if (!spec_id || event->DigestCount != spec_id->numberOfAlgorithms)
        return 0;

    const auto* bytes = reinterpret_cast<const uint8_t*>(event);
    uint64_t offset = sizeof *event;
    for (uint32_t i = 0; i < event->DigestCount; i++) {
        const auto* algorithm = find_algorithm(spec_id, read_unaligned<uint16_t>(bytes + offset));
        if (!algorithm)
            return 0;
        // Each digest follows its 2-byte algorithm number. A SHA-1 and a SHA-256 digest together
        // add 2 + 20 + 2 + 32 = 56 bytes.
        offset += sizeof(uint16_t) + algorithm->digestSize;
    }

    const auto data_size = read_unaligned<uint32_t>(bytes + offset);
    if (event->EventType == 0 && data_size == 0)
        return 0;
    return static_cast<uint32_t>(offset + sizeof data_size + data_size);
}
