/*
 * Picks the tree that the kernel's own one is built from. A "dtb=" file comes first, then the tree
 * in the firmware's configuration table, and failing both a null source asks for an empty tree.
 * Only the file lies in pages allocated for it, so the is_file flag decides whether a release
 * frees anything.
 */
#include "handoff/tree_source.h"

#include <libfdt.h>

#include "firmware/address.h"
#include "firmware/log.h"
#include "firmware/pages.h"
#include "firmware/string.h"
#include "firmware/system.h"
#include "handoff/secure_boot.h"
#include "options/files.h"

static const void* firmware_fdt_lookup(uint64_t& size) {
    const void* tree = find_config_table(EFI_DTB_TABLE_GUID);
    if (!tree)
        return nullptr;
    // A bad header counts as having no tree, so the boot goes on with an empty one.
    if (fdt_check_header(tree) != 0) {
        log_message(LOG_ERROR "Invalid header detected on UEFI supplied FDT, ignoring ...\n");
        return nullptr;
    }
    size = fdt_totalsize(tree);
    return tree;
}

// EFI_NOT_READY when there is no file to use.
static EFI_STATUS load_tree_file(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                                 const char* command_line, uint64_t& address, uint64_t& size) {
    // No signature covers the file, and a tree can make the kernel do anything.
    if (query_secure_boot_state() != secure_boot_off) {
        if (command_line && strstr(command_line, "dtb="))
            log_message(LOG_ERROR "Ignoring DTB from command line.\n");
        return EFI_NOT_READY;
    }

    static constexpr char16_t word[] = u"dtb=";
    // The word's size is in bytes and leaves out the NUL: four units of two bytes make 8. As both
    // limits are equal, the loader has no lower range to try first.
    return load_files_from_option(loaded_image, word, sizeof word - sizeof *word, no_ceiling,
                                  no_ceiling, &address, &size);
}

EFI_STATUS choose_tree_source(const EFI_LOADED_IMAGE_PROTOCOL* loaded_image,
                              const char* command_line, tree_source& source) {
    uint64_t address = 0;
    uint64_t size = 0;
    const EFI_STATUS status = load_tree_file(loaded_image, command_line, address, size);
    if (status == EFI_SUCCESS) {
        log_message(LOG_INFO "Using DTB from command line\n");
        source = {pointer_to(address), size, true};
        return EFI_SUCCESS;
    }
    // EFI_NOT_READY goes on to the firmware's tree. Any other error is returned, so a file that
    // was asked for is not silently replaced.
    if (status != EFI_NOT_READY) {
        log_message(LOG_ERROR "Failed to load device tree!\n");
        return status;
    }

    const void* tree = firmware_fdt_lookup(size);
    if (tree)
        log_message(LOG_INFO "Using DTB from configuration table\n");
    else
        log_message(LOG_INFO "Generating empty DTB\n");
    source = {tree, size, false};
    return EFI_SUCCESS;
}

void release_tree_source(const tree_source& source) {
    if (source.is_file)
        release_page_allocation(source.size, address_of(source.tree));
}
