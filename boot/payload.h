// Inflates the kernel in one pass, with no copy of the input or of the output.
#pragma once

#include "firmware/efi.h"

// Sets up the decoder and gives the size of the inflated kernel. After a success, one of the two
// routines below must follow to release the decoder's memory.
EFI_STATUS payload_inflate_prepare(uint64_t& size);

// Inflates the kernel and makes it ready to run. The payload's CRC-32 is not checked.
EFI_STATUS payload_inflate_run(uint64_t buffer, uint64_t size);

// Gives up without inflating.
void payload_inflate_release();
