// SMBIOS structures. They and their strings belong to the firmware.
#pragma once

#include "firmware/efi.h"

// The first structure of the type, or null.
const EFI_SMBIOS_TABLE_HEADER* smbios_find_record(uint8_t type);

// The string whose number stands in a field of the structure, or null. The structure may be null.
const char* smbios_string_at(const EFI_SMBIOS_TABLE_HEADER* record, const uint8_t* field);
