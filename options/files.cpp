/*
 * Loads the files that an option names, one behind the other, into a single page buffer. For each
 * occurrence of the word the name is cut out, its volume opened, the file's size asked for, the
 * buffer grown and the file read to its end. One record carries the address and total from file to
 * file. The first failure releases the whole buffer, and after a success the caller owns the
 * pages.
 */
#include "options/files.h"

#include "firmware/address.h"
#include "firmware/format.h"
#include "firmware/log.h"
#include "firmware/memory.h"
#include "firmware/pages.h"
#include "firmware/string.h"
#include "options/volume.h"

namespace {

// The load options that are still to be searched. A NUL does not end them.
struct options_text {
    // Only moves forward, so each search starts behind the name taken last.
    const char16_t* cursor;
    const char16_t* end;
};

// The address has a meaning only while the total is not zero. The pages held are the total rounded
// up to allocation_granule, so no capacity is stored.
struct files_buffer {
    uint64_t soft_limit;
    uint64_t hard_limit;
    uint64_t address;
    uint64_t total;
};

} // namespace

// Finding the names

// The place to correct options that a firmware passes in a form of its own. None is known to.
static void load_options_fixup_hook(const char16_t*& /*options*/, uint32_t& /*size*/) {}

static options_text text_of(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image) {
    const char16_t* options = loaded_image->LoadOptions;
    uint32_t size = loaded_image->LoadOptionsSize;
    load_options_fixup_hook(options, size);
    // The division drops an odd last byte. Null options give an empty range, in which no word is
    // found.
    return {options, options ? options + size / sizeof *options : nullptr};
}

// Moves behind the next occurrence of the word that has at least one unit after it.
static bool find_word(options_text& text, const char16_t* word, uint32_t word_size) {
    const ptrdiff_t word_length = word_size / 2;
    // For a word of 4 units at least 5 must be left, so the comparison stays within the text.
    for (; text.end - text.cursor > word_length; text.cursor++) {
        if (memcmp(text.cursor, word, word_size) == 0) {
            text.cursor += word_length;
            return true;
        }
    }
    return false;
}

static void take_name(options_text& text, file_name& name) {
    // Leading separators are dropped: "/boot/a.dtb" and "boot/a.dtb" give the same name.
    while (text.cursor != text.end && (*text.cursor == '/' || *text.cursor == '\\'))
        text.cursor++;

    size_t length = 0;
    while (text.cursor != text.end && length < longest_file_name) {
        // The character that ends a name is consumed but not stored.
        const char16_t unit = *text.cursor++;
        if (unit == '\0' || unit == '\n' || unit == ' ')
            break;
        name.units[length++] = unit;
    }
    name.units[length] = 0;
}

// The buffer

static EFI_STATUS alloc_within_limits(const files_buffer& buffer, uint64_t size,
                                      uint64_t& address) {
    // The soft limit is a preference: the hard limit is tried only when memory below the soft one
    // has run out. Other errors are returned at once.
    if (buffer.soft_limit < buffer.hard_limit) {
        const EFI_STATUS status = alloc_pages_below(size, address, buffer.soft_limit);
        if (status != EFI_OUT_OF_RESOURCES)
            return status;
    }
    return alloc_pages_below(size, address, buffer.hard_limit);
}

// Adds to the total, and moves the buffer only when the pages that it holds are too few.
static EFI_STATUS grow_buffer(files_buffer& buffer, uint64_t extra) {
    // The size comes from the disk, and a total that wrapped would seem to fit.
    if (extra > largest_allocation - buffer.total)
        return EFI_OUT_OF_RESOURCES;

    const uint64_t total = buffer.total + extra;
    // If the granule is 0x1000, a total of 0x1800 holds 0x2000 bytes of pages. Then 0x700 more fit
    // in place, while 0x900 more need a new buffer.
    if (total > round_up(buffer.total, allocation_granule)) {
        uint64_t address = 0;
        const EFI_STATUS status = alloc_within_limits(buffer, total, address);
        if (status != EFI_SUCCESS)
            return status;
        // The earlier files are copied before their old pages go back. A failed allocation has
        // returned by now, with the buffer unchanged.
        if (buffer.total != 0) {
            memmove(pointer_to(address), pointer_to(buffer.address), buffer.total);
            release_page_allocation(buffer.total, buffer.address);
        }
        buffer.address = address;
    }
    // Counted before the file is read, so that a release after a failed read covers the new pages
    // too.
    buffer.total = total;
    return EFI_SUCCESS;
}

// Reading a file

static EFI_STATUS open_file(EFI_FILE_PROTOCOL* root, file_name& name, EFI_FILE_PROTOCOL*& file) {
    // UEFI paths use backslashes, so the caller's name is changed in place.
    for (char16_t* unit = name.units; *unit != 0; unit++) {
        if (*unit == '/')
            *unit = '\\';
    }
    const EFI_STATUS status = root->Open(root, &file, name.units, EFI_FILE_MODE_READ, 0);
    if (status != EFI_SUCCESS)
        log_message(LOG_ERROR "Failed to open file: %ls\n", utf16_argument(name.units));
    return status;
}

static EFI_STATUS query_file_size(EFI_FILE_PROTOCOL* file, uint64_t& file_size) {
    // GetInfo writes the file's name behind the fixed fields, so the record needs room for both.
    struct {
        EFI_FILE_INFO info;
        file_name name;
    } record = {};
    static_assert(sizeof record == 592);

    size_t record_size = sizeof record;
    const EFI_STATUS status = file->GetInfo(file, &EFI_FILE_INFO_ID, &record_size, &record);
    file_size = record.info.FileSize;
    return status;
}

static EFI_STATUS read_whole_file(EFI_FILE_PROTOCOL* file, uint64_t address, uint64_t remaining) {
    while (remaining != 0) {
        // Read takes the wanted count and gives back the one it reached. That may be smaller,
        // hence the loop.
        size_t count = remaining;
        const EFI_STATUS status = file->Read(file, &count, pointer_to(address));
        if (status != EFI_SUCCESS)
            return status;
        if (count == 0)
            return EFI_LOAD_ERROR; // The file is shorter than its directory entry says.
        address += count;
        remaining -= count;
    }
    return EFI_SUCCESS;
}

static EFI_STATUS append_open_file(EFI_FILE_PROTOCOL* file, files_buffer& buffer) {
    uint64_t file_size = 0;
    EFI_STATUS status = query_file_size(file, file_size);
    if (status != EFI_SUCCESS) {
        log_message(LOG_ERROR "Failed to get file info\n");
        return status;
    }

    // The new file starts where the old total ended, so this is taken before growing. The buffer's
    // address is used only afterwards, because growing may move it.
    const uint64_t offset = buffer.total;
    status = grow_buffer(buffer, file_size);
    if (status != EFI_SUCCESS) {
        log_message(LOG_ERROR "Failed to allocate memory for files\n");
        return status;
    }

    status = read_whole_file(file, buffer.address + offset, file_size);
    if (status != EFI_SUCCESS)
        log_message(LOG_ERROR "Failed to read file\n");
    return status;
}

static EFI_STATUS append_file(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, file_name& name,
                              files_buffer& buffer) {
    EFI_FILE_PROTOCOL* root = nullptr;
    EFI_STATUS status = open_volume_of(loaded_image, name, root);
    if (status != EFI_SUCCESS)
        return status;

    EFI_FILE_PROTOCOL* file = nullptr;
    status = open_file(root, name, file);
    if (status == EFI_SUCCESS) {
        status = append_open_file(file, buffer);
        // Closed whether or not the read succeeded, and before the root that it was opened from.
        file->Close(file);
    }
    root->Close(root);
    return status;
}

EFI_STATUS load_files_from_option(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                                  const char16_t* word, uint32_t word_size, uint64_t soft_limit,
                                  uint64_t hard_limit, uint64_t* address, uint64_t* size) {
    if (!address || !size)
        return EFI_INVALID_PARAMETER;

    files_buffer buffer = {soft_limit, hard_limit, 0, 0};
    for (options_text text = text_of(loaded_image); find_word(text, word, word_size);) {
        file_name name;
        take_name(text, name);
        const EFI_STATUS status = append_file(loaded_image, name, buffer);
        if (status != EFI_SUCCESS) {
            // This drops the files loaded earlier as well, and the caller's address and size stay
            // unwritten.
            release_page_allocation(buffer.total, buffer.address);
            return status;
        }
    }

    *address = buffer.address;
    *size = buffer.total;
    // No occurrence of the word, or nothing but empty files, gives EFI_NOT_READY, so a caller can
    // tell having no data from a failed load.
    return buffer.total == 0 ? EFI_NOT_READY : EFI_SUCCESS;
}
