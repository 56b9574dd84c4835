// The configuration table that carries the screen description.
#pragma once

#include "firmware/efi.h"
#include "graphics/screen_description.h"

inline constexpr EFI_GUID screen_table_guid =
    make_guid(0xe03fc20a, 0x85dc, 0x406e, 0xb90e, 0x4ab502371d95);

// An installed table of zeros for the caller to fill in place, or null. Prints nothing.
screen_table* obtain_screen_table();

// Removes and frees the table, which may be null.
void drop_screen_table(screen_table* table);
