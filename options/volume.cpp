/*
 * Opens the root directory of the volume that a file name belongs to. The name is first read as
 * the text of a device path; if that ends in EFI_UNSUPPORTED or EFI_NOT_FOUND, as it does without
 * a converter or without a file system on the path, the image's own device is used. Other failures
 * are final. The converter is kept in a static once found, so later names need no new lookup.
 */
#include "options/volume.h"

#include "firmware/address.h"
#include "firmware/log.h"
#include "firmware/memory.h"
#include "firmware/system.h"

static EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* cached_path_from_text;

static bool can_convert_text_to_path() {
    return cached_path_from_text || locate_protocol(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID,
                                                    cached_path_from_text) == EFI_SUCCESS;
}

static EFI_STATUS open_root(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume, EFI_FILE_PROTOCOL*& root) {
    const EFI_STATUS status = volume->OpenVolume(volume, &root);
    if (status != EFI_SUCCESS)
        log_message(LOG_ERROR "Failed to open volume\n");
    return status;
}

static void take_name_from_node(const EFI_DEVICE_PATH_PROTOCOL* node, file_name& name) {
    // The node's length includes its header. Raising it to at least the header's size keeps the
    // subtraction from wrapping, so a node with a length of 0 gives an empty name.
    const size_t text_size = larger_of<size_t>(node->Length, sizeof *node) - sizeof *node;
    const size_t length = smaller_of(text_size / sizeof(char16_t), longest_file_name);
    memmove(name.units, node + 1, length * sizeof(char16_t));
    name.units[length] = 0;
}

static EFI_STATUS open_volume_by_device_path(file_name& name, EFI_FILE_PROTOCOL*& root) {
    if (!can_convert_text_to_path())
        return EFI_UNSUPPORTED;

    [[gnu::cleanup(release_pool_ref)]] EFI_DEVICE_PATH_PROTOCOL* path =
        cached_path_from_text->ConvertTextToDevicePath(name.units);
    // The lookup moves this pointer to the part of the path behind the volume's device. The other
    // one must keep the start of the buffer, which is released on return.
    const EFI_DEVICE_PATH_PROTOCOL* rest = path;
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume = nullptr;
    if (!path ||
        locate_protocol_on_path(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, rest, volume) != EFI_SUCCESS)
        return EFI_NOT_FOUND;

    // The bytes of this node are about to be copied as UTF-16 text, which only a file path node
    // holds.
    if (rest->Type != MEDIA_DEVICE_PATH || rest->SubType != MEDIA_FILEPATH_DP) {
        log_message(LOG_WARNING "Unexpected device path node type: (%x, %x)\n", rest->Type,
                    rest->SubType);
        return EFI_LOAD_ERROR;
    }
    take_name_from_node(rest, name);
    return open_root(volume, root);
}

static EFI_STATUS open_own_volume(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                                  EFI_FILE_PROTOCOL*& root) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume = nullptr;
    const EFI_STATUS status =
        handle_protocol(loaded_image->DeviceHandle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, volume);
    if (status != EFI_SUCCESS) {
        log_message(LOG_ERROR "Failed to handle fs_proto\n");
        return status;
    }
    return open_root(volume, root);
}

EFI_STATUS open_volume_of(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image, file_name& name,
                          EFI_FILE_PROTOCOL*& root) {
    const EFI_STATUS status = open_volume_by_device_path(name, root);
    if (status == EFI_UNSUPPORTED || status == EFI_NOT_FOUND)
        return open_own_volume(loaded_image, root);
    return status;
}
