/*
 * Checks how measure_buffer records data, through a TPM if there is one and otherwise through the
 * measurement protocol of a confidential guest. A test adds simulated measurers, measures three
 * bytes and compares the logged event with one that tagged_event builds byte by byte.
 */
#include "firmware/measure.h"

#include "tests/host/support.h"

namespace {

const bytes data = {1, 2, 3};

// Builds the expected event: 4 bytes of size, 14 of header and 8 of tag make 26, and the text
// follows with its terminating zero. "Orvik initrd" takes 13 bytes, so the size is 39. The sizes
// fill a single byte, so the total must stay below 256.
bytes tagged_event(uint8_t index, uint8_t id_low_byte, const std::string& text) {
    const auto text_size = static_cast<uint8_t>(text.size() + 1);
    const bytes size = {static_cast<uint8_t>(26 + text_size), 0, 0, 0};
    const bytes header = {14, 0, 0, 0, 1, 0, index, 0, 0, 0, 6, 0, 0, 0};
    const bytes tag = {id_low_byte, 0x22, 0x3B, 0x8F, text_size, 0, 0, 0};
    return size + header + tag + bytes_at(address_of(text.c_str()), text_size);
}

TEST(Measurement, TheTpmGoesBeforeTheGuestsRegisters) {
    const sim_measurer& guest = sim_add_confidential_guest();
    const sim_measurer& tpm = sim_add_tpm();
    EXPECT_EQ(measure_buffer(data.data(), data.size(), measure_tag_load_options), EFI_SUCCESS);

    ASSERT_EQ(tpm.measurements.size(), 1);
    EXPECT_EQ(tpm.measurements[0].data, data);
    EXPECT_EQ(tpm.measurements[0].event, tagged_event(9, 0xED, "LOADED_IMAGE::LoadOptions"));
    EXPECT_THAT(guest.measurements, IsEmpty());
}

TEST(Measurement, AGuestUsesTheRegisterThatItsFirmwareNames) {
    const sim_measurer& guest = sim_add_confidential_guest();
    EXPECT_EQ(measure_buffer(data.data(), data.size(), measure_tag_initrd), EFI_SUCCESS);

    ASSERT_EQ(guest.measurements.size(), 1);
    EXPECT_EQ(guest.measurements[0].event,
              tagged_event(sim_register_for_pcr_9, 0xEC, "Orvik initrd"));
}

TEST(Measurement, WithoutAProtocolItIsSilentlyUnsupported) {
    EXPECT_EQ(measure_buffer(data.data(), data.size(), measure_tag_initrd), EFI_UNSUPPORTED);
    // One lookup for each kind of protocol, and no output call after them, so nothing is printed.
    EXPECT_THAT(call_names(), ElementsAre("LocateProtocol", "LocateProtocol"));
}

TEST(Measurement, AFailingCallWarnsWithTheTagAndTheStatus) {
    const struct {
        // The firmware call that fails; its status must come back unchanged.
        const char* name;
    } cases[] = {{"MapPcrToMrIndex"}, {"AllocatePool"}, {"HashLogExtendEvent"}};
    for_each_case(cases, [](const auto& c) {
        sim_add_confidential_guest();
        sim_fail(c.name, EFI_DEVICE_ERROR);
        EXPECT_EQ(measure_buffer(data.data(), 3, measure_tag_load_options), EFI_DEVICE_ERROR);
        EXPECT_EQ(sim_console(),
                  warning_line("Failed to measure data for event 1: 0x8000000000000007"));
    });
}

} // namespace
