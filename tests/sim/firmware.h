// A strict simulated firmware: the core that every machine has. devices.h adds the rest.
//
// Pool blocks come from the host's heap, where AddressSanitizer watches them. Pages come from the
// guarded memory of arena.h.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/address.h"
#include "firmware/efi.h"

using bytes = std::vector<uint8_t>;
using numbers = std::vector<uint64_t>;

constexpr uint64_t operator""_KiB(unsigned long long count) {
    return count << 10;
}

constexpr uint64_t operator""_MiB(unsigned long long count) {
    return count << 20;
}

constexpr uint64_t operator""_GiB(unsigned long long count) {
    return count << 30;
}

constexpr EFI_STATUS EFI_DEVICE_ERROR = efi_error_bit | 7;
constexpr uint32_t EfiRuntimeServicesData = 6;

constexpr uint64_t sim_descriptor_size = 56;
constexpr uint32_t sim_descriptor_version = 1;
constexpr uint8_t sim_junk = 0xA5;

bool operator==(const EFI_GUID& left, const EFI_GUID& right);
bytes bytes_at(uint64_t address, uint64_t size);
bytes noise(size_t size, uint32_t seed);

template <typename record> void append(bytes& to, const record& value) {
    const bytes raw = bytes_at(address_of(&value), sizeof value);
    to.insert(to.end(), raw.begin(), raw.end());
}

bytes operator+(bytes left, const bytes& right);

// State

enum sim_call_kind : uint8_t {
    boot_service,
    memory_service, // CopyMem and SetMem: they cannot fail and cannot change the map.
    runtime_service,
};

struct sim_call {
    std::string name;
    numbers arguments;
    sim_call_kind kind;
    bool failed_on_purpose;
};

struct sim_fault {
    std::string name;
    size_t occurrence; // From 1, or every_call.
    EFI_STATUS status;
};

constexpr size_t every_call = 0;

struct sim_allocation {
    uint64_t size;
    uint32_t type;
    bool is_pool;
    bool operator==(const sim_allocation&) const = default;
};

struct sim_handle {
    std::vector<std::pair<EFI_GUID, void*>> protocols;
    bytes device_path; // Without the end node.
};

struct sim_variable {
    EFI_GUID vendor;
    uint32_t attributes;
    bytes value;
};

struct sim_state {
    EFI_SYSTEM_TABLE system_table;
    EFI_BOOT_SERVICES boot_services;
    EFI_RUNTIME_SERVICES runtime_services;
    EFI_LOADED_IMAGE_PROTOCOL loaded_image;
    EFI_HANDLE image;

    std::vector<sim_call> calls;
    std::vector<sim_fault> faults;
    std::function<void(const std::string& name)> before_call;

    std::vector<EFI_MEMORY_DESCRIPTOR> regions; // The map before any allocation.
    std::map<uint64_t, sim_allocation> allocations;
    std::map<uint64_t, std::unique_ptr<uint8_t[]>> pool_storage;
    uint64_t map_key;
    bytes freed_pool;           // What each block held when it was freed.
    std::vector<bytes> secrets; // Seed bytes, which must never turn up there.

    bool exited;
    std::optional<std::vector<EFI_MEMORY_DESCRIPTOR>> virtual_map;

    std::list<sim_handle> handles;
    std::vector<EFI_CONFIGURATION_TABLE> tables;
    std::map<std::u16string, sim_variable> variables;
    std::vector<std::shared_ptr<void>> kept;
    int open_files;
    int open_events;

    std::vector<std::u16string> console_writes;
    bool key_pressed;

    uint64_t ctr_el0;
    uint64_t clidr_el1;
    std::vector<std::string> instructions;
    bytes kernel;
};

extern sim_state sim;

// A bare machine, and a freshly loaded image around a small kernel.
void sim_reset();

// Told of everything that a real firmware would not forgive. Each test program defines it.
void sim_violation(const std::string& what);

// Keeps a record at a fixed address until the next reset.
template <typename record> record& sim_keep(record value) {
    const auto kept = std::make_shared<record>(std::move(value));
    sim.kept.push_back(kept);
    return *kept;
}

// Calls and faults

// Every service begins with this. It records the call, and gives the status if it is to fail.
std::optional<EFI_STATUS> sim_enter(const char* name, numbers arguments = {},
                                    sim_call_kind kind = boot_service);

void sim_fail(const std::string& name, EFI_STATUS status, size_t occurrence = every_call);

// The arguments of each call of one service.
std::vector<numbers> sim_calls_to(const std::string& name);

// Memory

void sim_reset_memory();
EFI_MEMORY_DESCRIPTOR sim_free_region(uint64_t start, uint64_t size, uint64_t attributes = 0);
EFI_MEMORY_DESCRIPTOR sim_runtime_region(uint64_t start, uint64_t size);
void sim_add_region(const EFI_MEMORY_DESCRIPTOR& region);
std::vector<EFI_MEMORY_DESCRIPTOR> sim_memory_map();
std::vector<EFI_MEMORY_DESCRIPTOR> read_descriptors(const void* first, uint64_t size);

// A pool block that the firmware gives to the image to free.
void* sim_pool_copy(const bytes& content, EFI_MEMORY_TYPE type = EfiLoaderData);

// Handles, tables and variables

void sim_reset_services();
sim_handle& sim_add_handle(const EFI_GUID& protocol, void* interface, bytes device_path = {});
void* sim_table(const EFI_GUID& guid);
void sim_set_table(const EFI_GUID& guid, void* table);
void sim_add_table(const EFI_GUID& guid, bytes content);

// The console

void sim_reset_console();

// What was printed, without carriage returns and with '?' for anything beyond ASCII.
std::string sim_console();

// The image

void sim_reset_image();
void sim_set_raw_options(const bytes& options);
void sim_set_options(const std::u16string& options);

// Packs another kernel. The payload stays writable, so that a test can damage it.
void sim_pack_kernel(const bytes& kernel, uint32_t code_extent);
uint8_t* sim_payload();
void sim_set_inflated_size(uint32_t size);

struct sim_outcome {
    bool entered_kernel;
    EFI_STATUS status;
    uint64_t kernel;
    uint64_t tree;
};

// Runs the image from its entry point until it returns or jumps.
sim_outcome sim_boot();
