#pragma once

#include "firmware/efi.h"

// Sets skip_virtual_map, except on the processors whose firmware cannot do without a virtual map.
// Always succeeds.
EFI_STATUS probe_platform_quirks();
