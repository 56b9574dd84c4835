#pragma once

#include "graphics/screen_description.h"

// Chooses an output, sets the requested mode and describes the result in the zeroed record. Fails,
// leaving the record alone, when it finds no output whose current mode has a framebuffer.
EFI_STATUS configure_graphics_output(screen_table& screen);
