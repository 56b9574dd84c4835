// A tree can come from any disk, and libfdt trusts more of it than fdt_check_header looks at.

#include "handoff/tree_check.h"

#include <libfdt.h>

#include "firmware/string.h"

// Far beyond any real tree. Without them, editing takes quadratic time: each deletion moves the
// whole tree, and each lookup reads every name to its end.
constexpr int most_reservations = 1024;
constexpr size_t longest_property_name = 255;

// A negative length would lead libfdt's walk round in a circle.
static bool is_safe_property(const void* tree, int offset) {
    const char* name = nullptr;
    int length = 0;
    return fdt_getprop_by_offset(tree, offset, &name, &length) && length >= 0 &&
           strnlen(name, longest_property_name + 1) <= longest_property_name;
}

// Damage that ends this walk early ends libfdt's own in the same place.
static bool has_safe_properties(const void* tree) {
    for (int offset = 0, next = 0;; offset = next) {
        const uint32_t tag = fdt_next_tag(tree, offset, &next);
        if (tag == FDT_END)
            return true;
        if (tag == FDT_PROP && !is_safe_property(tree, offset))
            return false;
    }
}

bool is_safe_to_edit(const void* tree, int capacity) {
    // fdt_open_into adds up the blocks in an int, and takes a failed count for a size.
    if (fdt_totalsize(tree) > static_cast<uint32_t>(capacity))
        return false;
    const int reservations = fdt_num_mem_rsv(tree);
    return reservations >= 0 && reservations <= most_reservations && has_safe_properties(tree);
}
