#include "boot/payload.h"

#include <zlib.h>

#include "boot/protection.h"
#include "firmware/address.h"
#include "firmware/log.h"
#include "firmware/pages.h"

// The packing step puts the gzip stream between these, with the shortest possible header.
extern "C" const uint8_t payload_start[], payload_end[];

constexpr size_t gzip_header_size = 10;
constexpr int raw_deflate_window_bits = -15;

constexpr uint64_t decoder_state_size = 9544;
constexpr uint64_t decoder_window_size = 32768;
constexpr uint64_t work_area_size = decoder_state_size + decoder_window_size;

static z_stream payload_stream;

static struct {
    uint64_t address;
    uint64_t used;
} inflate_work_area;

// These are the names of zlib's default allocator. Defining them keeps its own, which needs malloc
// and absolute addresses, out of the link.
extern "C" void* zcalloc(void* /*opaque*/, unsigned count, unsigned item_size) {
    const uint64_t size = round_up(uint64_t{count} * item_size, alignof(uint64_t));
    if (size > work_area_size - inflate_work_area.used)
        return nullptr;
    void* block = pointer_to(inflate_work_area.address + inflate_work_area.used);
    inflate_work_area.used += size;
    return block;
}

extern "C" void zcfree(void* /*opaque*/, void* /*block*/) {}

EFI_STATUS payload_inflate_prepare(uint64_t& size) {
    payload_stream.next_in = payload_start + gzip_header_size;
    payload_stream.avail_in = static_cast<uInt>(payload_end - payload_stream.next_in);
    payload_stream.zalloc = zcalloc;
    payload_stream.zfree = zcfree;

    const EFI_STATUS status =
        alloc_pages_below(work_area_size, inflate_work_area.address, no_ceiling);
    if (status != EFI_SUCCESS)
        return status;

    const int result = inflateInit2(&payload_stream, raw_deflate_window_bits);
    if (result != Z_OK) {
        log_message(LOG_ERROR "failed to initialize GZIP decompressor: %d\n", result);
        payload_inflate_release();
        return EFI_LOAD_ERROR;
    }

    // ISIZE, the last word of the gzip trailer.
    size = read_unaligned<uint32_t>(pointer_to(address_of(payload_end) - sizeof(uint32_t)));
    return EFI_SUCCESS;
}

EFI_STATUS payload_inflate_run(uint64_t buffer, uint64_t size) {
    payload_stream.next_out = pointer_to<Bytef>(buffer);
    payload_stream.avail_out = static_cast<uInt>(size);
    const int result = inflate(&payload_stream, Z_NO_FLUSH);
    payload_inflate_release();

    if (result != Z_STREAM_END) {
        log_message(LOG_ERROR "GZIP decompression failed with status %d\n", result);
        return EFI_LOAD_ERROR;
    }
    prepare_image_for_execution(buffer, size);
    return EFI_SUCCESS;
}

// The decoder has no other memory, so it needs no inflateEnd.
void payload_inflate_release() {
    release_page_allocation(work_area_size, inflate_work_area.address);
}
