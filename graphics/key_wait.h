#pragma once

#include "firmware/efi.h"

// EFI_TIMEOUT when the time passes first, and EFI_UNSUPPORTED when there is no console input.
EFI_STATUS wait_key_or_timeout(uint64_t microseconds, EFI_INPUT_KEY& key);
