/*
 * Looks up the firmware's random number protocol at each call and returns the first status that
 * matters.
 */
#include "firmware/random.h"

#include "firmware/system.h"

EFI_STATUS efi_get_random_bytes(uint64_t size, void* buffer) {
    EFI_RNG_PROTOCOL* rng = nullptr;
    const EFI_STATUS status = locate_protocol(EFI_RNG_PROTOCOL_GUID, rng);
    return status == EFI_SUCCESS ? rng->GetRNG(rng, nullptr, size, buffer) : status;
}
