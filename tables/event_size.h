// The sizes of entries in a TCG event log, which packs them without alignment.
#pragma once

#include "firmware/efi.h"

// The log's first entry lists the digests' sizes. Gives 0 when that entry is not a valid spec-ID
// event, or when the event does not agree with it.
uint32_t crypto_agile_event_size(const TCG_PCR_EVENT2* event, const TCG_PCR_EVENT* first);
