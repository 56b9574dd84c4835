// An EFI application that inflates an image's payload with nothing but zlib, and then starts that
// image. It notes the generic counter at each point, for bench.py to read from the guest's memory.

#include <zlib.h>

#include "boot/entry.h"
#include "firmware/address.h"
#include "firmware/log.h"
#include "firmware/pages.h"
#include "firmware/stack_guard.h"
#include "firmware/system.h"
#include "options/files.h"

// Volatile, so that the stores stay although nothing here reads them back. kernel_start is not
// written here: its address is passed on in a register.
static volatile struct {
    uint64_t inflate_start, inflate_end, image_start, kernel_start;
} counts;

static uint64_t read_counter() {
    uint64_t value = 0;
    // The isb keeps the counter from being read before earlier instructions are done, and the
    // clobber keeps the compiler from moving memory accesses across the reading.
    asm volatile("isb; mrs %0, cntvct_el0" : "=r"(value) : : "memory");
    return value;
}

// These take the place of zlib's default allocator.
extern "C" void* zcalloc(void* /*opaque*/, unsigned count, unsigned size) {
    void* block = nullptr;
    // Widened before the multiplication, which would otherwise wrap at 32 bits.
    allocate_pool(EfiLoaderData, size_t{count} * size, block);
    return block;
}

extern "C" void zcfree(void* /*opaque*/, void* block) {
    boot_services()->FreePool(block);
}

static bool inflate_bare(const uint8_t* file) {
    const uint8_t* payload = file + read_unaligned<uint32_t>(file + 8);
    const auto payload_size = read_unaligned<uint32_t>(file + 12);
    // A gzip stream ends with its inflated size as a 32-bit number.
    const auto size = read_unaligned<uint32_t>(payload + payload_size - 4);

    uint64_t buffer = 0;
    z_stream stream = {};
    // Negative window bits select raw deflate data, so zlib expects neither a gzip header nor a
    // checksum.
    if (alloc_pages_below(size, buffer, no_ceiling) != EFI_SUCCESS ||
        inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    // Steps over the fixed 10-byte gzip header. The trailer stays within avail_in, but inflate
    // stops at the end of the deflate data before it.
    stream.next_in = payload + 10;
    stream.avail_in = payload_size - 10;
    stream.next_out = pointer_to<Bytef>(buffer);
    stream.avail_out = size;

    // With interrupts masked, so that the firmware's timer counts against the image alone.
    asm volatile("msr daifset, #2");
    counts.inflate_start = read_counter();
    // One call is enough, as the whole input and room for the whole output are there from the
    // start.
    const int result = inflate(&stream, Z_NO_FLUSH);
    counts.inflate_end = read_counter();
    asm volatile("msr daifclr, #2");

    inflateEnd(&stream);
    // The inflated bytes are dropped, since just the time was wanted. start_image gets the file as
    // it was loaded.
    release_page_allocation(size, buffer);
    return result == Z_STREAM_END;
}

static EFI_STATUS start_image(EFI_HANDLE parent, void* file, uint64_t size) {
    using load_service = EFI_STATUS (*)(bool, EFI_HANDLE, void*, void*, size_t, EFI_HANDLE*);
    using start_service = EFI_STATUS (*)(EFI_HANDLE, size_t*, char16_t**);
    const auto load = reinterpret_cast<load_service>(boot_services()->LoadImage);
    const auto start = reinterpret_cast<start_service>(boot_services()->StartImage);

    EFI_HANDLE image = nullptr;
    const EFI_STATUS status = load(false, parent, nullptr, file, size, &image);
    if (status != EFI_SUCCESS)
        return status;

    // Printed before image_start is read, so that the slow console does not count towards the
    // image's time.
    log_message("Counts at %#lx\n", reinterpret_cast<uintptr_t>(&counts));
    // Carries the address of kernel_start to the code that is started.
    asm volatile("msr tpidr_el0, %0" : : "r"(&counts.kernel_start));
    counts.image_start = read_counter();
    return start(image, nullptr, nullptr);
}

EFI_STATUS boot_image_entry(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table) {
    // Set first, because the firmware helpers used below work through this pointer.
    firmware_system_table = system_table;
    fill_stack_guard_slot();

    EFI_LOADED_IMAGE_PROTOCOL* self = nullptr;
    uint64_t file = 0;
    uint64_t size = 0;
    if (handle_protocol(image, EFI_LOADED_IMAGE_PROTOCOL_GUID, self) != EFI_SUCCESS ||
        load_files_from_option(self, u"image=", 12, no_ceiling, no_ceiling, &file, &size) !=
            EFI_SUCCESS ||
        !inflate_bare(pointer_to<uint8_t>(file)))
        return EFI_LOAD_ERROR;
    return start_image(image, pointer_to(file), size);
}
