// Measurement into the TPM or, without one, into a confidential guest's measurement registers.
#pragma once

#include "firmware/efi.h"

enum measure_tag : uint32_t {
    measure_tag_initrd = 0,
    measure_tag_load_options = 1,
};

// Extends PCR 9 with the data and logs a tagged event. EFI_UNSUPPORTED, silently, when the
// firmware cannot measure; any other failure prints a warning.
EFI_STATUS measure_buffer(const void* data, uint64_t size, measure_tag tag);
