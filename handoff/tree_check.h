#pragma once

// Whether libfdt can open the tree into a buffer of this size and edit it, within bounds and in
// reasonable time. The header must have passed fdt_check_header, and the whole tree be readable.
bool is_safe_to_edit(const void* tree, int capacity);
