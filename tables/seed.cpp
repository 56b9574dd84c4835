/*
 * Gathers random bytes into one configuration table. install_seed_table first finds out which
 * sources exist, allocate_table then sizes one pool block for all of them, and gather_seed appends
 * the sources in turn at seed_size, which doubles as the write position. The earlier table is
 * wiped and freed only after the new one is installed, because until then it is both a source and
 * the fallback.
 */
#include "tables/seed.h"

#include "firmware/log.h"
#include "firmware/memory.h"
#include "firmware/system.h"

constexpr char16_t seed_variable[] = u"RandomSeed";
constexpr uint32_t rng_byte_count = 32;
constexpr uint32_t largest_earlier_seed = 512;
constexpr uint64_t largest_seed = INT32_MAX;

namespace {

struct seed_sources {
    EFI_RNG_PROTOCOL* rng; // Null when there is none.
    size_t variable_size;
    seed_table* earlier; // Null when there is none, or none whose bytes are to be taken.
};

} // namespace

// The barrier keeps the optimiser from dropping stores to memory that is about to be freed.
static void wipe(void* bytes, size_t size) {
    memset(bytes, 0, size);
    asm volatile("" : : "r"(bytes) : "memory");
}

static void wipe_and_free(seed_table* table, size_t room) {
    // The whole room is wiped, not just seed_size bytes, since a source that failed may have
    // written past that mark.
    wipe(table, sizeof *table + room);
    boot_services()->FreePool(table);
}

static EFI_STATUS append_rng_bytes(EFI_RNG_PROTOCOL* rng, seed_table& table) {
    uint8_t* place = table.seed_bytes + table.seed_size;
    EFI_STATUS status = rng->GetRNG(rng, &EFI_RNG_ALGORITHM_RAW, rng_byte_count, place);
    // The firmware has no raw algorithm, so a null one asks for its default instead.
    if (status == EFI_UNSUPPORTED)
        status = rng->GetRNG(rng, nullptr, rng_byte_count, place);
    if (status == EFI_SUCCESS)
        table.seed_size += rng_byte_count;
    return status;
}

// The bytes count only once the variable is gone, or the next boot would get the same ones.
static EFI_STATUS append_variable(size_t room, seed_table& table) {
    uint8_t* place = table.seed_bytes + table.seed_size;
    // Goes in as the room at place and comes back as the number of bytes read, which is what
    // seed_size grows by.
    size_t size = room;
    EFI_STATUS status =
        runtime_services()->GetVariable(seed_variable, &seed_table_guid, nullptr, &size, place);
    // Writing zero bytes deletes the variable.
    if (status == EFI_SUCCESS)
        status = runtime_services()->SetVariable(seed_variable, &seed_table_guid, 0, 0, nullptr);

    // If the deletion failed, the bytes are already in the table, so they are cleared and
    // seed_size stays where it was.
    if (status == EFI_SUCCESS)
        table.seed_size += size;
    else
        wipe(place, room);
    return status;
}

// Fails, with the last source's status, when there are no fresh bytes.
static EFI_STATUS gather_seed(const seed_sources& sources, seed_table& table) {
    table.seed_size = 0;
    EFI_STATUS status = EFI_SUCCESS;
    if (sources.rng)
        status = append_rng_bytes(sources.rng, table);
    if (sources.variable_size != 0)
        status = append_variable(sources.variable_size, table);
    // An earlier table alone is not enough. One fresh source is, even if the other failed: its
    // error is then dropped.
    if (table.seed_size == 0)
        return status == EFI_SUCCESS ? EFI_NOT_FOUND : status;

    if (sources.earlier && sources.earlier->seed_size != 0) {
        memmove(table.seed_bytes + table.seed_size, sources.earlier->seed_bytes,
                sources.earlier->seed_size);
        table.seed_size += sources.earlier->seed_size;
    }
    return EFI_SUCCESS;
}

static EFI_STATUS allocate_table(const seed_sources& sources, seed_table*& table, size_t& room) {
    // At most 32 + 512 = 544, as a larger earlier table is not among the sources, so the
    // subtraction below cannot wrap.
    const size_t other_bytes =
        (sources.rng ? rng_byte_count : 0) + (sources.earlier ? sources.earlier->seed_size : 0);
    if (sources.variable_size > largest_seed - other_bytes)
        return EFI_OUT_OF_RESOURCES;
    room = sources.variable_size + other_bytes;
    return allocate_pool(EfiACPIReclaimMemory, sizeof *table + room, table);
}

static EFI_STATUS install_new_table(const seed_sources& sources) {
    seed_table* table = nullptr;
    size_t room = 0;
    EFI_STATUS status = allocate_table(sources, table, room);
    if (status != EFI_SUCCESS) {
        log_message(LOG_WARNING "Failed to allocate memory for RNG seed.\n");
        return status;
    }

    status = gather_seed(sources, *table);
    if (status == EFI_SUCCESS)
        status = boot_services()->InstallConfigurationTable(&seed_table_guid, table);
    if (status != EFI_SUCCESS) {
        wipe_and_free(table, room);
        log_message(LOG_WARNING "Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable\n");
    }
    return status;
}

EFI_STATUS install_seed_table() {
    seed_sources sources = {};
    EFI_STATUS status = locate_protocol(EFI_RNG_PROTOCOL_GUID, sources.rng);
    if (status != EFI_SUCCESS)
        sources.rng = nullptr;
    // With no buffer and a size of zero, this only asks for the size. The status goes unread: a
    // missing variable leaves the size at zero.
    runtime_services()->GetVariable(seed_variable, &seed_table_guid, nullptr,
                                    &sources.variable_size, nullptr);
    if (!sources.rng && sources.variable_size == 0)
        return status;

    auto* earlier = static_cast<seed_table*>(find_config_table(seed_table_guid));
    // A larger table is neither copied nor freed, though a new one still takes its place under the
    // GUID.
    if (earlier && earlier->seed_size <= largest_earlier_seed)
        sources.earlier = earlier;

    status = install_new_table(sources);
    if (status == EFI_SUCCESS && sources.earlier)
        wipe_and_free(sources.earlier, sources.earlier->seed_size);
    else if (status != EFI_SUCCESS && earlier)
        log_message(LOG_WARNING "Retaining bootloader-supplied seed only");
    return status;
}
