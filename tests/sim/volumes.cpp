// Volumes, device paths and the ramdisk provider.

#include <algorithm>
#include <cstring>

#include "tables/initrd.h"
#include "tests/sim/devices.h"

namespace {

struct volume {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
    sim_files files;
};

// A volume's root has a directory and no file, and a file opened from it has the reverse. Closing
// sets a flag and keeps the object, so that file_of can still detect later use.
struct open_file {
    EFI_FILE_PROTOCOL protocol;
    const sim_files* directory;
    const sim_file* file;
    size_t position;
    bool closed;
};

} // namespace

// Files

static open_file& file_of(EFI_FILE_PROTOCOL* self) {
    auto& handle = *reinterpret_cast<open_file*>(self);
    if (handle.closed)
        sim_violation("use of a closed file");
    return handle;
}

static EFI_STATUS close_file(EFI_FILE_PROTOCOL* self) {
    // The handle is closed and the count lowered before sim_enter, so even a Close that reports a
    // failure leaves the file closed.
    file_of(self).closed = true;
    sim.open_files--;
    return sim_enter("Close").value_or(EFI_SUCCESS);
}

static EFI_STATUS read_file(EFI_FILE_PROTOCOL* self, size_t* size, void* buffer) {
    if (const auto fault = sim_enter("Read", {*size}))
        return *fault;
    open_file& handle = file_of(self);
    // A read is cut to the bytes left and to 16 KiB, so callers have to loop. Reading a 40 KiB
    // file with a large buffer gives 16, 16 and 8 KiB, then 0 at the end.
    const bytes& content = handle.file->content;
    *size = std::min({*size, content.size() - handle.position, 16_KiB});
    std::copy_n(content.data() + handle.position, *size, static_cast<uint8_t*>(buffer));
    handle.position += *size;
    return EFI_SUCCESS;
}

static EFI_STATUS get_file_info(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, size_t* size,
                                void* buffer) {
    if (const auto fault = sim_enter("GetInfo", {*size}))
        return *fault;
    if (*type != EFI_FILE_INFO_ID)
        return EFI_UNSUPPORTED;
    const sim_file& file = *file_of(self).file;
    // The whole buffer is filled with junk first, so code that relies on a field other than
    // FileSize gets a meaningless value.
    std::memset(buffer, sim_junk, *size);
    // A claimed size lets the information disagree with the content. Reads still go by the
    // content, so a file can turn out shorter or longer than announced.
    static_cast<EFI_FILE_INFO*>(buffer)->FileSize = file.claimed_size.value_or(file.content.size());
    return EFI_SUCCESS;
}

static EFI_FILE_PROTOCOL* new_file_handle(const EFI_FILE_PROTOCOL& protocol,
                                          const sim_files* directory, const sim_file* file) {
    // Each open adds one and each close takes one away, so the count is back where it was once
    // every handle is closed. The volume's root counts too.
    sim.open_files++;
    return &sim_keep(open_file{protocol, directory, file, 0, false}).protocol;
}

static EFI_STATUS open_by_name(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** file,
                               const char16_t* name, uint64_t mode, uint64_t attributes) {
    if (const auto fault = sim_enter("Open"))
        return *fault;
    if (mode != EFI_FILE_MODE_READ || attributes != 0)
        sim_violation("Open for more than reading");

    // Only a root has a directory, so self must come from open_volume. The name is looked up as
    // one key, without splitting it at separators.
    const sim_files& directory = *file_of(self).directory;
    const auto found = directory.find(name);
    if (found == directory.end())
        return EFI_NOT_FOUND;
    *file = new_file_handle(*self, nullptr, &found->second);
    return EFI_SUCCESS;
}

static EFI_STATUS open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root) {
    if (const auto fault = sim_enter("OpenVolume"))
        return *fault;
    // Functions not assigned here stay null, and open_by_name copies this same table into each
    // file it opens.
    EFI_FILE_PROTOCOL protocol = {};
    protocol.Open = open_by_name;
    protocol.Close = close_file;
    protocol.Read = read_file;
    protocol.GetInfo = get_file_info;
    *root = new_file_handle(protocol, &reinterpret_cast<volume*>(self)->files, nullptr);
    return EFI_SUCCESS;
}

static sim_handle& add_volume(sim_files files, bytes device_path) {
    volume& added = sim_keep(volume{{0, open_volume}, std::move(files)});
    return sim_add_handle(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &added, std::move(device_path));
}

// The empty device path keeps find_device from returning this volume. It is reached through the
// loaded image's DeviceHandle instead.
void sim_add_own_volume(sim_files files) {
    sim.loaded_image.DeviceHandle = &add_volume(std::move(files), {});
}

// Device paths

static bytes node(uint8_t type, uint8_t subtype, const bytes& data) {
    bytes header;
    // The length field counts the four header bytes too, so one byte of data gives 5.
    append(header, EFI_DEVICE_PATH_PROTOCOL{type, subtype, static_cast<uint16_t>(4 + data.size())});
    return header + data;
}

// Of an odd length, so that the nodes behind it are unaligned.
static bytes second_disk_node() {
    // The result is 03 01 05 00 02, the prefix that find_device has to match for the second
    // volume.
    return node(3, 1, {2});
}

static EFI_DEVICE_PATH_PROTOCOL* text_to_path(const char16_t* text) {
    // This service returns a pointer and no status, so a failure shows as null.
    if (sim_enter("ConvertTextToDevicePath"))
        return nullptr;

    std::u16string_view name = text;
    bytes path;
    // The prefix goes together with the one character behind it, so "Disk(2)/a" leaves "a". The
    // min covers "Disk(2)" alone, which leaves an empty name and a path without a file node.
    if (const std::u16string_view disk = u"Disk(2)"; name.starts_with(disk)) {
        path = second_disk_node();
        name.remove_prefix(std::min(name.size(), disk.size() + 1));
    }
    if (!name.empty()) {
        // The name is the tail of a terminated string, so one more unit takes in its terminator.
        // "ab" gives 6 bytes and a node of length 10.
        const bytes units = bytes_at(address_of(name.data()), (name.size() + 1) * sizeof name[0]);
        path = path + node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, units);
    }
    path = path + node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
    return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(sim_pool_copy(path));
}

// The volume and the text protocol share second_disk_node, so a converted "Disk(2)" path leads
// back to this volume.
void sim_add_second_volume(sim_files files) {
    add_volume(std::move(files), second_disk_node());
    sim_add_handle(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID,
                   &sim_keep(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL{nullptr, text_to_path}));
}

// The provider

static EFI_STATUS load_file(EFI_LOAD_FILE2_PROTOCOL* self, const EFI_DEVICE_PATH_PROTOCOL* path,
                            bool boot_policy, size_t* size, void* buffer) {
    const auto& provider = *reinterpret_cast<sim_provider*>(self);
    // The fault is not returned at once. The size and, if it fits, the content are still written,
    // so a failing load can leave a filled buffer behind.
    const auto fault = sim_enter("LoadFile", {*size});
    // The caller must pass what is left after the provider's vendor node, which is just the end
    // node.
    if (boot_policy || path->Type != END_DEVICE_PATH_TYPE)
        sim_violation("LoadFile with a boot policy, or with more than the end of the path");

    // A null buffer is a size query. The size is reported either way, so the caller can allocate
    // and call again.
    const bool fits = buffer && *size >= provider.content.size();
    *size = provider.content.size();
    if (!fits)
        return fault.value_or(EFI_BUFFER_TOO_SMALL);
    // After the copy, size_after_load can replace the reported size, so a test can make the second
    // answer differ from the first.
    std::ranges::copy(provider.content, static_cast<uint8_t*>(buffer));
    *size = provider.size_after_load.value_or(*size);
    return fault.value_or(EFI_SUCCESS);
}

sim_provider& sim_add_provider(bytes content) {
    sim_provider& provider = sim_keep(sim_provider{{load_file}, std::move(content), {}});
    const bytes vendor = bytes_at(address_of(&ORVIK_EFI_INITRD_MEDIA_GUID), sizeof(EFI_GUID));
    // The vendor node is 4 + 16 = 20 bytes. Code under test finds the provider by asking
    // find_device for LoadFile2 with a path that begins with this node.
    sim_add_handle(EFI_LOAD_FILE2_PROTOCOL_GUID, &provider,
                   node(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, vendor));
    return provider;
}
