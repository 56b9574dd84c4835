/*
 * Finds firmware records by type and turns the string numbers in their fields into text. A null
 * record may go straight on to smbios_string_at, which tests it before reading the field.
 */
#include "tables/smbios.h"

#include "firmware/string.h"
#include "firmware/system.h"

const EFI_SMBIOS_TABLE_HEADER* smbios_find_record(uint8_t type) {
    EFI_SMBIOS_PROTOCOL* smbios = nullptr;
    if (locate_protocol(EFI_SMBIOS_PROTOCOL_GUID, smbios) != EFI_SUCCESS)
        return nullptr;

    uint16_t handle = SMBIOS_HANDLE_PI_RESERVED;
    EFI_SMBIOS_TABLE_HEADER* record = nullptr;
    const EFI_STATUS status = smbios->GetNext(smbios, &handle, &type, &record, nullptr);
    return status == EFI_SUCCESS ? record : nullptr;
}

const char* smbios_string_at(const EFI_SMBIOS_TABLE_HEADER* record, const uint8_t* field) {
    if (!record || *field == 0)
        return nullptr;

    // The strings follow the formatted area, numbered from 1 and ended by an empty one.
    const char* text = reinterpret_cast<const char*>(record) + record->Length;
    // Number 1 returns the first string at once; number 3 steps over two strings, each with its
    // terminator.
    for (int number = 1; number < *field; number++) {
        if (*text == '\0')
            return nullptr;
        text += strlen(text) + 1;
    }
    return text;
}
