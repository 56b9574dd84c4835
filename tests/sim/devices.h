// What can be fitted to the simulated firmware. Each record begins with the protocol that the
// image sees, and lasts until the next reset.
#pragma once

#include "tests/sim/firmware.h"

// Volumes and the ramdisk provider

struct sim_file {
    bytes content;
    std::optional<uint64_t> claimed_size = std::nullopt; // What a damaged directory entry says.
};

using sim_files = std::map<std::u16string, sim_file>;

// The volume that the image was loaded from. A read delivers at most 16 KiB.
void sim_add_own_volume(sim_files files);

// A volume that the text "Disk(2)/name" leads to, and the protocol that converts such texts.
void sim_add_second_volume(sim_files files);

struct sim_provider {
    EFI_LOAD_FILE2_PROTOCOL protocol;
    bytes content;
    std::optional<size_t> size_after_load; // What the load leaves in its size variable.
};

sim_provider& sim_add_provider(bytes content);

// Random numbers, seeds and Secure Boot

struct sim_rng {
    EFI_RNG_PROTOCOL protocol;
    std::vector<bytes> delivered;
};

sim_rng& sim_add_rng();
void sim_add_seed_variable(const bytes& seed);
void* sim_add_earlier_seed_table(const bytes& seed);
void sim_enable_secure_boot();

// Measurement

struct sim_event_log {
    bytes content;
    std::optional<int64_t> last_entry; // An offset.
};

struct sim_measurement {
    bytes data;
    bytes event;
};

struct sim_measurer {
    union {
        EFI_TCG2_PROTOCOL tpm;
        EFI_CC_MEASUREMENT_PROTOCOL guest;
    };
    std::map<uint32_t, sim_event_log> logs; // By format. Empty content gives a null location.
    std::vector<sim_measurement> measurements;
};

constexpr uint32_t sim_register_for_pcr_9 = 3;

sim_measurer& sim_add_tpm();
sim_measurer& sim_add_confidential_guest();

// The parts of a log with SHA-1 and SHA-256 digests.
constexpr uint16_t sha1 = 4;
constexpr uint16_t sha256 = 11;
bytes legacy_event(uint32_t type, const bytes& data);
bytes spec_id_event();
bytes agile_event(uint32_t type, const std::vector<uint16_t>& algorithms, uint32_t data_size);
sim_event_log event_log_of(const std::vector<bytes>& events);
bytes final_events_of(const std::vector<bytes>& events);

// The platform

struct sim_pci_function {
    EFI_PCI_IO_PROTOCOL protocol;
    size_t bus;
    uint16_t device_class;
    uint16_t command;
    bool disconnected;
};

sim_pci_function& sim_add_pci_function(size_t bus, uint16_t device_class, uint16_t command);

void sim_add_processor_record(uint32_t id, uint8_t version,
                              const std::vector<std::string>& strings);

// The memory-attribute protocol. It reports the given attributes; the calls show the rest.
void sim_add_memory_attributes(uint64_t attributes);

using sim_mode = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

struct sim_display {
    EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE state;
    std::vector<sim_mode> modes;
};

sim_mode mode_of(uint32_t width, uint32_t height, int32_t format, EFI_PIXEL_BITMASK masks = {});
sim_display& sim_add_display(std::vector<sim_mode> modes, uint32_t current,
                             bool is_console = false);
