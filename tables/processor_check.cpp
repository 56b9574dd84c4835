/*
 * Decides from the SMBIOS processor record whether a virtual map is needed. Without a record, or
 * with a processor that is not matched here, skip_virtual_map is set. On a match it is left as it
 * was, so "efi=novamap" still holds.
 */
#include "tables/processor_check.h"

#include "firmware/log.h"
#include "firmware/string.h"
#include "options/flags.h"
#include "tables/smbios.h"

static bool needs_virtual_map(const SMBIOS_TABLE_TYPE4& processor) {
    // The mask drops bits 4 to 15: 0x0A160AB1 is compared as 0x0A160001.
    const uint32_t id = processor.ProcessorId[0] & 0xFFFF000F;
    if (id == 0x0A160001 || id == 0x0A160002)
        return true;

    const char* version = smbios_string_at(&processor.Hdr, &processor.ProcessorVersion);
    return version &&
           (starts_with(version, "Ampere(TM) Altra(TM) Processor") || starts_with(version, "eMAG"));
}

EFI_STATUS probe_platform_quirks() {
    const auto* processor = reinterpret_cast<const SMBIOS_TABLE_TYPE4*>(
        smbios_find_record(SMBIOS_TYPE_PROCESSOR_INFORMATION));
    if (processor && needs_virtual_map(*processor))
        log_message(LOG_WARNING "Working around broken SetVirtualAddressMap()\n");
    else
        skip_virtual_map = true;
    return EFI_SUCCESS;
}
