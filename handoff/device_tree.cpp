/*
 * Produces the device tree that is handed to the kernel, in two steps. The first copies a source
 * tree into the buffer, or makes an empty one, drops its memory reservations, fills the chosen
 * node and packs the result. The second finds that node again and overwrites four placeholders
 * with the real memory map's address, sizes and version. It must come after the first, since the
 * in-place setters can neither add a property nor change its length.
 */
#include "handoff/device_tree.h"

#include <libfdt.h>

#include "firmware/address.h"
#include "firmware/log.h"
#include "firmware/random.h"
#include "firmware/string.h"
#include "firmware/system.h"
#include "handoff/secure_boot.h"
#include "handoff/tree_check.h"
#include "options/flags.h"

constexpr char map_start_property[] = "orvik,uefi-mmap-start";
constexpr char map_size_property[] = "orvik,uefi-mmap-size";
constexpr char descriptor_size_property[] = "orvik,uefi-mmap-desc-size";
constexpr char descriptor_version_property[] = "orvik,uefi-mmap-desc-ver";

// libfdt puts the root node at structure offset 0.
constexpr int root_node = 0;

static bool open_source_tree(void* tree, const tree_source& source) {
    if (fdt_check_header(source.tree) != 0) {
        log_message(LOG_ERROR "Device Tree header not valid!\n");
        return false;
    }
    // A size of zero skips this check. Otherwise the source must hold at least the bytes that its
    // header claims, or libfdt would read past its end.
    if (source.size != 0 && source.size < fdt_totalsize(source.tree)) {
        log_message(LOG_ERROR "Truncated device tree! foo!\n");
        return false;
    }
    // The check comes before the copy, because opening already walks the source's blocks. The copy
    // takes the full capacity as its total size, which leaves room for the properties added later.
    return is_safe_to_edit(source.tree, boot_fdt_capacity) &&
           fdt_open_into(source.tree, tree, boot_fdt_capacity) == 0;
}

static bool create_empty_tree(void* tree) {
    if (fdt_create_empty_tree(tree, boot_fdt_capacity) != 0)
        return false;
    const int root = fdt_path_offset(tree, "/");
    // Two cells each make addresses and sizes 64 bits wide for the root's children.
    fdt_setprop_u32(tree, root, "#address-cells", 2);
    fdt_setprop_u32(tree, root, "#size-cells", 2);
    return true;
}

// The firmware's memory map is the one authority on what is reserved.
static void delete_reservations(void* tree) {
    // Counts down, because deleting an entry moves the later ones: with three entries, the indexes
    // 2, 1 and 0 each stay valid until used.
    for (int count = fdt_num_mem_rsv(tree); count > 0; count--)
        fdt_del_mem_rsv(tree, count - 1);
}

static int find_or_add_chosen(void* tree) {
    const int chosen = fdt_subnode_offset(tree, root_node, "chosen");
    // A negative result from the add is passed on, and the caller takes it as a failure.
    return chosen >= 0 ? chosen : fdt_add_subnode(tree, root_node, "chosen");
}

// An empty line leaves the source's own arguments in place.
static bool set_bootargs(void* tree, int chosen, const char* command_line) {
    if (!command_line || *command_line == '\0')
        return true;
    // The terminating NUL belongs to the property, so "quiet" takes 6 bytes.
    const int size = static_cast<int>(strlen(command_line)) + 1;
    return fdt_setprop(tree, chosen, "bootargs", command_line, size) == 0;
}

// At their final lengths, so that the real values need no room.
static bool set_memory_map_placeholders(void* tree, int chosen) {
    return fdt_setprop_u64(tree, chosen, map_start_property, UINT64_MAX) == 0 &&
           fdt_setprop_u32(tree, chosen, map_size_property, UINT32_MAX) == 0 &&
           fdt_setprop_u32(tree, chosen, descriptor_size_property, UINT32_MAX) == 0 &&
           fdt_setprop_u32(tree, chosen, descriptor_version_property, UINT32_MAX) == 0;
}

// Having no seed to give is not a failure.
static bool set_kaslr_seed(void* tree, int chosen) {
    uint8_t seed[8];
    if (no_random_placement || efi_get_random_bytes(sizeof seed, seed) != EFI_SUCCESS)
        return true;
    return fdt_setprop(tree, chosen, "kaslr-seed", seed, sizeof seed) == 0;
}

// A node's offset stays valid while only its own properties change.
static bool fill_chosen(void* tree, int chosen, const char* command_line) {
    const uint64_t system_table = address_of(firmware_system_table);
    // The chain stops at the first property that cannot be set, and the whole build then fails.
    return set_bootargs(tree, chosen, command_line) &&
           fdt_setprop_u64(tree, chosen, "orvik,uefi-system-table", system_table) == 0 &&
           set_memory_map_placeholders(tree, chosen) && set_kaslr_seed(tree, chosen) &&
           fdt_setprop_u32(tree, chosen, "orvik,uefi-secure-boot", query_secure_boot_state()) == 0;
}

bool build_boot_tree(void* tree, const tree_source& source, const char* command_line) {
    const bool opened = source.tree ? open_source_tree(tree, source) : create_empty_tree(tree);
    if (!opened)
        return false;
    delete_reservations(tree);

    const int chosen = find_or_add_chosen(tree);
    if (chosen < 0 || !fill_chosen(tree, chosen, command_line))
        return false;
    // Packing gives up the free space, so from here on the tree takes only changes that keep each
    // property's length.
    fdt_pack(tree);
    return true;
}

bool update_memory_map_properties(void* tree, memory_map_record& map) {
    // The kernel gets the address of the descriptors themselves, not of the record around them.
    const uint64_t start = address_of(descriptors_of(map));
    const auto size = static_cast<uint32_t>(map.memory_map_size);
    const auto descriptor_size = static_cast<uint32_t>(map.descriptor_size);
    const uint32_t version = map.descriptor_version;

    // No node offset is kept from the build, so the path is looked up again.
    const int chosen = fdt_path_offset(tree, "/chosen");
    return chosen >= 0 && fdt_setprop_inplace_u64(tree, chosen, map_start_property, start) == 0 &&
           fdt_setprop_inplace_u32(tree, chosen, map_size_property, size) == 0 &&
           fdt_setprop_inplace_u32(tree, chosen, descriptor_size_property, descriptor_size) == 0 &&
           fdt_setprop_inplace_u32(tree, chosen, descriptor_version_property, version) == 0;
}
