#pragma once

#include "firmware/efi.h"

// Prints the output's modes, whatever the log level, and waits for a key or ten seconds.
void list_graphics_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* output);
