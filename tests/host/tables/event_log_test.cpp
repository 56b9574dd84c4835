/*
 * Checks which part of a firmware event log ends up in the installed table. A test gives a
 * simulated TPM or confidential guest a log, and often a table of final events too, then calls
 * install() and compares the whole block with the one table_of() builds. The recurring question is
 * whether the size of an entry can be worked out, because that decides if the last entry is copied
 * and how many final events count.
 */
#include "tables/event_log.h"

#include "tests/host/support.h"

namespace {

constexpr uint8_t legacy = 1;
constexpr uint8_t agile = 2;

const bytes header = spec_id_event();
const bytes event = agile_event(1, {sha1, sha256}, 21);
// Algorithm 12 stands where the well-formed event has sha256, so this event's size cannot be
// worked out.
const bytes unknown_algorithm = agile_event(1, {sha1, 12}, 5);

// The fixed fields take 4 + 4 + 1 = 9 bytes, and the log follows them directly at offset 9. The
// block ends in 3 more bytes, which are compared as well and have to be zero.
bytes table_of(const bytes& log, size_t final_events_bytes, uint8_t format) {
    bytes table;
    append(table, static_cast<uint32_t>(log.size()));
    append(table, static_cast<uint32_t>(final_events_bytes));
    return table + bytes{format} + log + bytes(3);
}

std::optional<bytes> install() {
    install_tpm_event_log();
    return table_bytes(event_log_table_guid);
}

TEST(EventLog, TheLastEntryIsCopiedOnlyIfItsSizeIsKnown) {
    const struct {
        const char* name;
        bytes last;
        // If false, the log size in the table shrinks along with the content, so the table ends
        // cleanly after the entry before.
        bool is_copied;
    } cases[] = {
        {"well formed", event, true},
        {"digests in another order", agile_event(1, {sha256, sha1}, 0), true},
        {"type 0 with data", agile_event(0, {sha1, sha256}, 1), true},
        {"type 0 without", agile_event(0, {sha1, sha256}, 0), false},
        {"too few digests", agile_event(1, {sha1}, 5), false},
        {"an unknown algorithm", unknown_algorithm, false},
    };
    for_each_case(cases, [](const auto& c) {
        sim_add_tpm().logs[agile] = event_log_of({header, event, c.last});
        EXPECT_EQ(install(), table_of(header + event + (c.is_copied ? c.last : bytes()), 0, agile));
    });
}

TEST(EventLog, WithoutAValidFirstEntryNoSizeIsKnown) {
    const struct {
        const char* name;
        // Offset of the byte to spoil in the first entry. Flipping the bit of value 2 turns the
        // algorithm count at 56 from 2 into 0.
        size_t offset;
    } cases[] = {{"PCR", 0},        {"type", 4},        {"digest", 27},
                 {"signature", 32}, {"terminator", 47}, {"no algorithms", 56}};
    for_each_case(cases, [](const auto& c) {
        bytes spoiled = header;
        spoiled[c.offset] ^= 2;
        sim_add_tpm().logs[agile] = event_log_of({spoiled, event});
        sim_add_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, final_events_of({event}));
        // The first entry is still copied. The event behind it is dropped, and the final event
        // counts for 0 bytes although its table exists.
        EXPECT_EQ(install(), table_of(spoiled, 0, agile));
    });
}

TEST(EventLog, FinalEventsAreCountedUpToTheFirstBadOne) {
    const struct {
        const char* name;
        std::vector<bytes> events;
        // Counting stops at the first event of unknown size, so the valid third event of the last
        // row is not counted.
        size_t counted;
    } cases[] = {{"none", {}, 0},
                 {"two", {event, event}, 2},
                 {"a bad second", {event, unknown_algorithm, event}, 1}};
    for_each_case(cases, [](const auto& c) {
        sim_add_tpm().logs[agile] = event_log_of({header, event});
        sim_add_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, final_events_of(c.events));
        EXPECT_EQ(install(), table_of(header + event, c.counted * event.size(), agile));
    });
}

TEST(EventLog, TheOlderFormatIsTheFallback) {
    for (const bool answers_with_null : {false, true}) {
        sim_reset();
        sim_measurer& tpm = sim_add_tpm();
        // The newer format is then answered with an empty log, rather than not at all. Both have
        // to lead to the older format.
        if (answers_with_null)
            tpm.logs[agile] = {};
        tpm.logs[legacy] = event_log_of({header, legacy_event(1, noise(10, 1))});
        sim_add_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, final_events_of({event}));
        // The final events do not count with this format, so their size stays 0.
        EXPECT_EQ(install(), table_of(tpm.logs[legacy].content, 0, legacy));
    }
}

TEST(EventLog, AGuestHasALogAndFinalEventsOfItsOwnWhichATpmOverrules) {
    sim_add_confidential_guest().logs[agile] = event_log_of({header, event});
    sim_add_table(EFI_CC_FINAL_EVENTS_TABLE_GUID, final_events_of({event}));
    sim_add_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, final_events_of({event, event}));
    EXPECT_EQ(install(), table_of(header + event, event.size(), agile));

    // Without this, the table of the first half would still be found below.
    sim_set_table(event_log_table_guid, nullptr);
    sim_add_tpm();
    // The TPM has no log, yet the guest's log is not used in its place.
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_EQ(sim_console(), "");
}

TEST(EventLog, ALogWithoutEntriesStillGivesATable) {
    // The log has content but no last entry, so its size is 0.
    sim_add_tpm().logs[agile] = {header, std::nullopt};
    EXPECT_EQ(install(), table_of({}, 0, agile));
}

TEST(EventLog, ALogThatEndsBeforeItBeginsFailsLikeAnAllocation) {
    for (const int64_t last_entry : {-4, -64}) {
        sim_reset();
        sim_add_tpm().logs[agile] = {header, last_entry};
        EXPECT_EQ(install(), std::nullopt);
        EXPECT_EQ(sim_console(), error_line("Unable to allocate memory for event log"));
    }
}

} // namespace
