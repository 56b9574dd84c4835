/*
 * Builds a packed device tree with libfdt and reads properties back from a tree at a given
 * address. The text and number readers both go through tree_property and add their own check of
 * the value's form, so a missing property and a malformed one both give nullopt.
 */
#include "tests/sim/trees.h"

#include <libfdt.h>

bytes sample_tree(const std::string& model, size_t filler) {
    // The extra 1 KiB has to hold everything but the filler, including the model.
    bytes storage(filler + 1_KiB);
    void* tree = storage.data();
    fdt_create_empty_tree(tree, static_cast<int>(storage.size()));
    fdt_add_mem_rsv(tree, 1_GiB, 4_KiB);
    fdt_add_mem_rsv(tree, 2_GiB, 8_KiB);
    fdt_setprop_string(tree, 0, "model", model.c_str());
    void* place = nullptr;
    fdt_setprop_placeholder(tree, 0, "filler", static_cast<int>(filler), &place);

    const int chosen = fdt_add_subnode(tree, 0, "chosen");
    fdt_setprop_string(tree, chosen, "bootargs", "old");
    fdt_setprop_string(tree, chosen, "kaslr-seed", "oldseed");
    // Packing shrinks the total size, so the copy below leaves out the unused room.
    fdt_pack(tree);
    return bytes_at(address_of(tree), fdt_totalsize(tree));
}

std::optional<bytes> tree_property(uint64_t tree, const char* path, const char* name) {
    int length = 0;
    const void* value =
        fdt_getprop(pointer_to(tree), fdt_path_offset(pointer_to(tree), path), name, &length);
    return value ? std::optional(bytes_at(address_of(value), length)) : std::nullopt;
}

std::optional<std::string> tree_text(uint64_t tree, const char* path, const char* name) {
    const std::optional<bytes> value = tree_property(tree, path, name);
    // The value must end in a zero, which is then dropped: "old" is stored as four bytes.
    if (!value || value->empty() || value->back() != 0)
        return std::nullopt;
    return std::string(value->begin(), value->end() - 1);
}

std::optional<uint64_t> tree_number(uint64_t tree, const char* path, const char* name,
                                    size_t size) {
    const std::optional<bytes> value = tree_property(tree, path, name);
    if (!value || value->size() != size)
        return std::nullopt;
    // Device tree numbers are big-endian, so 00 00 10 00 becomes 4096. Sizes above 8 would
    // overflow.
    uint64_t number = 0;
    for (const uint8_t byte : *value)
        number = (number << 8) | byte;
    return number;
}
