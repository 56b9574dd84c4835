#pragma once

#include "firmware/efi.h"

// The most bytes of a command line, without its terminator.
constexpr int32_t command_line_limit = 2047;

// Sets the boot flags and the graphics request from the line, which may be null and stays as it
// is. Every other word is the kernel's. Fails, with nothing set, only for lack of memory.
EFI_STATUS apply_stub_options(const char* line);
