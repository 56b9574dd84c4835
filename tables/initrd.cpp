/*
 * Loads the initial ramdisk, measures it and installs the table that tells where it lies. The
 * loader's provider comes first, and the command line's files are tried only if it is not found; a
 * provider that fails ends the attempt. Either source hands over its pages in a ramdisk_pages
 * record, whose present flag decides whether there is anything to measure and install. From then
 * on install_table answers for the pages and releases them if it fails.
 */
#include "tables/initrd.h"

#include "firmware/address.h"
#include "firmware/log.h"
#include "firmware/measure.h"
#include "firmware/pages.h"
#include "firmware/system.h"
#include "options/files.h"
#include "options/flags.h"

namespace {

// The nodes must lie end to end without padding: the first one's length, 4 + 16 = 20, is what
// leads to the end node.
struct vendor_device_path {
    EFI_DEVICE_PATH_PROTOCOL vendor_node;
    EFI_GUID vendor;
    EFI_DEVICE_PATH_PROTOCOL end_node;
};
static_assert(sizeof(vendor_device_path) == 24);

struct ramdisk_pages {
    bool present;
    uint64_t address;
    uint64_t size;
    uint64_t allocated_size; // Kept apart, since the provider can change the size.
};

} // namespace

constexpr vendor_device_path initrd_media_device_path = {
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, offsetof(vendor_device_path, end_node)},
    ORVIK_EFI_INITRD_MEDIA_GUID,
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, sizeof(EFI_DEVICE_PATH_PROTOCOL)},
};

static EFI_STATUS load_from_provider(uint64_t limit, ramdisk_pages& ramdisk) {
    // The lookup advances this pointer, so LoadFile gets the part of the path that remains behind
    // the provider's device.
    const EFI_DEVICE_PATH_PROTOCOL* path = &initrd_media_device_path.vendor_node;
    EFI_LOAD_FILE2_PROTOCOL* provider = nullptr;
    EFI_STATUS status = locate_protocol_on_path(EFI_LOAD_FILE2_PROTOCOL_GUID, path, provider);
    if (status != EFI_SUCCESS)
        return status;

    size_t size = 0;
    // Asks only for the size: with no buffer, a working provider must answer that the buffer is
    // too small. Success counts as an error here, and the error is not EFI_NOT_FOUND, so the files
    // are not tried after it.
    if (provider->LoadFile(provider, path, false, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
        return EFI_LOAD_ERROR;

    const uint64_t allocated_size = size;
    uint64_t address = 0;
    status = alloc_pages_below(allocated_size, address, limit);
    if (status != EFI_SUCCESS)
        return status;

    if (provider->LoadFile(provider, path, false, &size, pointer_to(address)) != EFI_SUCCESS) {
        release_page_allocation(allocated_size, address);
        return EFI_LOAD_ERROR;
    }
    log_message(LOG_INFO "Loaded initrd from ORVIK_EFI_INITRD_MEDIA_GUID device path\n");
    // Both sizes are handed on: if 5000 bytes were allocated and the provider then reports 4800,
    // the table says 4800 but a release must use 5000.
    ramdisk = {true, address, size, allocated_size};
    return EFI_SUCCESS;
}

static EFI_STATUS load_from_files(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                                  uint64_t soft_limit, uint64_t hard_limit,
                                  ramdisk_pages& ramdisk) {
    if (!loaded_image)
        return EFI_SUCCESS;

    static constexpr char16_t word[] = u"initrd=";
    uint64_t address = 0;
    uint64_t size = 0;
    // The size leaves out the terminator: 8 units less 1 make 14 bytes.
    const EFI_STATUS status = load_files_from_option(loaded_image, word, sizeof word - sizeof *word,
                                                     soft_limit, hard_limit, &address, &size);
    // These two become a success with the present flag still clear, so the boot goes on without a
    // ramdisk.
    const bool nothing_to_load = status == EFI_UNSUPPORTED || status == EFI_NOT_READY;
    if (status != EFI_SUCCESS)
        return nothing_to_load ? EFI_SUCCESS : status;

    log_message(LOG_INFO "Loaded initrd from command line option\n");
    ramdisk = {true, address, size, size};
    return EFI_SUCCESS;
}

static void measure_ramdisk(const ramdisk_pages& ramdisk) {
    // A failed measurement does not stop the load; only the message is left out.
    if (ramdisk.size != 0 && measure_buffer(pointer_to(ramdisk.address), ramdisk.size,
                                            measure_tag_initrd) == EFI_SUCCESS)
        log_message(LOG_INFO "Measured initrd data into PCR 9\n");
}

// Releases the pages when it fails.
static EFI_STATUS install_table(const ramdisk_pages& ramdisk, const initrd_table** result) {
    initrd_table* table = nullptr;
    EFI_STATUS status = allocate_pool(EfiLoaderData, sizeof *table, table);
    if (status == EFI_SUCCESS) {
        *table = {ramdisk.address, ramdisk.size};
        status = install_table_or_free(ORVIK_EFI_INITRD_MEDIA_GUID, table);
    }

    // Only the pages are released here, since the table was left to install_table_or_free. The
    // result is written on success alone.
    if (status != EFI_SUCCESS)
        release_page_allocation(ramdisk.allocated_size, ramdisk.address);
    else if (result)
        *result = table;
    return status;
}

EFI_STATUS load_initial_ramdisk(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, uint64_t soft_limit,
                                uint64_t hard_limit, const initrd_table** result) {
    if (skip_initrd)
        return EFI_SUCCESS;

    ramdisk_pages ramdisk = {};
    EFI_STATUS status = load_from_provider(hard_limit, ramdisk);
    if (status == EFI_NOT_FOUND)
        status = load_from_files(loaded_image, soft_limit, hard_limit, ramdisk);

    if (ramdisk.present) {
        // Must come before install_table, which can release the pages.
        measure_ramdisk(ramdisk);
        status = install_table(ramdisk, result);
    }
    if (status != EFI_SUCCESS)
        log_message(LOG_ERROR "Failed to load initrd: 0x%lx\n", status);
    return status;
}
