// Stands in for the loader, the packing step and the processor.

#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "boot/entry.h"
#include "firmware/processor.h"
#include "firmware/stack_guard.h"
#include "firmware/system.h"
#include "tests/sim/firmware.h"

// The payload. The room is fixed at link time, so zeros lie between the gzip member and ISIZE at
// the very end; the decoder stops before them.

asm(R"(
    .pushsection .bss
    .globl payload_start, payload_end, image_code_extent
    .balign 4
image_code_extent: .zero 5
payload_start:     .zero 0x10000
payload_end:       .zero 1
    .popsection
)");

extern "C" uint8_t payload_start[], payload_end[];
extern "C" uint32_t image_code_extent;

static bytes gzip(bytes content) {
    bytes member(address_of(payload_end) - address_of(payload_start));
    z_stream stream = {};
    stream.next_in = content.data();
    stream.avail_in = content.size();
    stream.next_out = member.data();
    stream.avail_out = member.size() - sizeof(uint32_t);
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        sim_violation("the test's kernel is too large");
    deflateEnd(&stream);
    return member;
}

static void set_payload(const bytes& kernel, const bytes& member, uint32_t code_extent) {
    sim.kernel = kernel;
    std::ranges::copy(member, sim_payload());
    sim_set_inflated_size(kernel.size());
    image_code_extent = code_extent;
}

void sim_pack_kernel(const bytes& kernel, uint32_t code_extent) {
    set_payload(kernel, gzip(kernel), code_extent);
}

uint8_t* sim_payload() {
    return payload_start;
}

void sim_set_inflated_size(uint32_t size) {
    std::memcpy(pointer_to(address_of(payload_end) - sizeof size), &size, sizeof size);
}

// The loader

// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names for the sections of hosted.h.
extern "C" uint8_t __start_image_data[], __stop_image_data[];
extern "C" uint8_t __start_image_bss[], __stop_image_bss[];
// NOLINTEND(bugprone-reserved-identifier)

// Byte by byte and unchecked, because the sanitizer's red zones lie between the globals.
[[gnu::no_sanitize_address]] static void copy_globals(volatile uint8_t* to,
                                                      const volatile uint8_t* from, size_t size) {
    for (size_t i = 0; i < size; i++)
        to[i] = from ? from[i] : 0;
}

static void reload_globals() {
    static bytes data_at_load;
    if (data_at_load.empty()) {
        data_at_load.resize(__stop_image_data - __start_image_data);
        copy_globals(data_at_load.data(), __start_image_data, data_at_load.size());
    }
    copy_globals(__start_image_data, data_at_load.data(), data_at_load.size());
    copy_globals(__start_image_bss, nullptr, __stop_image_bss - __start_image_bss);
}

void sim_reset_image() {
    static const bytes kernel = noise(1_KiB, 1) + bytes(66_KiB) + noise(1_KiB, 2);
    static const bytes member = gzip(kernel);
    set_payload(kernel, member, 64_KiB);
    reload_globals();

    // For the tests that call one routine rather than the entry point.
    firmware_system_table = &sim.system_table;

    sim.image = &sim_add_handle(EFI_LOADED_IMAGE_PROTOCOL_GUID, &sim.loaded_image);
    sim.loaded_image.DeviceHandle = &sim_keep(sim_handle{});
    sim.ctr_el0 = 4 << 16; // Lines of 64 bytes, which need cleaning.
    sim.clidr_el1 = 1 << 24 | 1 << 21;
}

void sim_set_raw_options(const bytes& options) {
    const bytes& kept = sim_keep(options);
    sim.loaded_image.LoadOptions = reinterpret_cast<const char16_t*>(kept.data());
    sim.loaded_image.LoadOptionsSize = kept.size();
}

void sim_set_options(const std::u16string& options) {
    sim_set_raw_options(bytes_at(address_of(options.data()), options.size() * sizeof(char16_t)));
}

static std::jmp_buf kernel_entry;
static sim_outcome outcome;

sim_outcome sim_boot() {
    firmware_system_table = nullptr;
    outcome = {};
    if (setjmp(kernel_entry) == 0)
        outcome.status = boot_image_entry(sim.image, &sim.system_table);
    return outcome;
}

// The processor

void call_without_return(uint64_t entry, uint64_t argument) {
    outcome = {true, EFI_SUCCESS, entry, argument};
    std::longjmp(kernel_entry, 1);
}

uint64_t read_ctr_el0() {
    return sim.ctr_el0;
}

uint64_t read_clidr_el1() {
    return sim.clidr_el1;
}

void clean_data_cache_lines(uint64_t first, uint64_t line_size, uint64_t count) {
    sim.instructions.push_back("dc civac: " + std::to_string(count) + " lines of " +
                               std::to_string(line_size) + " from " + std::to_string(first));
}

void invalidate_instruction_caches() {
    sim.instructions.emplace_back("ic ialluis");
}

void data_barrier() {
    sim.instructions.emplace_back("dsb ish");
}

void instruction_barrier() {
    sim.instructions.emplace_back("isb");
}

// The host's loader relocates the host's libraries.
void fill_stack_guard_slot() {}
