#pragma once

#include "firmware/efi.h"

// The most bytes of a command line, without its terminator.
constexpr int32_t command_line_limit = 2047;

// Acts on the words that are meant for the image. The line may be null, and stays as it is
// for the kernel. Fails, with nothing set, only for lack of memory.
EFI_STATUS apply_stub_options(const char* line);
