// Pages, pool, the memory map and the exit from boot services.
//
// A release that is made to fail still takes the memory, so that what stays allocated at the end
// is always the image's doing.

#include <algorithm>
#include <cstring>
#include <ranges>

#include "tests/sim/arena.h"
#include "tests/sim/firmware.h"

constexpr uint64_t largest_pool_block = 64_MiB;

// The end is exclusive: the first address after the region.
static uint64_t end_of(const EFI_MEMORY_DESCRIPTOR& region) {
    return region.PhysicalStart + region.NumberOfPages * EFI_PAGE_SIZE;
}

// The division drops any part of a page, so sizes should be multiples of 4 KiB.
EFI_MEMORY_DESCRIPTOR sim_free_region(uint64_t start, uint64_t size, uint64_t attributes) {
    return {EfiConventionalMemory, start, 0, size / EFI_PAGE_SIZE, attributes};
}

EFI_MEMORY_DESCRIPTOR sim_runtime_region(uint64_t start, uint64_t size) {
    return {EfiRuntimeServicesData, start, 0, size / EFI_PAGE_SIZE, EFI_MEMORY_RUNTIME};
}

void sim_add_region(const EFI_MEMORY_DESCRIPTOR& region) {
    sim.regions.push_back(region);
    // Each change to the map moves the key on, which makes a key from an earlier GetMemoryMap
    // useless for the exit.
    sim.map_key++;
}

// The page on each side of an allocation is left out of the map, and so stays a guard.
static void split_around_allocations(const EFI_MEMORY_DESCRIPTOR& region,
                                     std::vector<EFI_MEMORY_DESCRIPTOR>& map) {
    // Everything below next is already described or is a guard. The single pass works because
    // sim.allocations is ordered by address. With a region from 0x100000 and two pages allocated
    // at 0x103000, the map shows free memory up to 0x102000, the allocation up to 0x105000, and
    // free memory again from 0x106000.
    uint64_t next = region.PhysicalStart;
    const auto add_free_up_to = [&](uint64_t end) {
        if (end > next)
            map.push_back(sim_free_region(next, end - next, region.Attribute));
    };
    for (const auto& [address, allocation] : sim.allocations) {
        // Pool blocks have addresses in the host's heap, outside the simulated map.
        if (allocation.is_pool || address < region.PhysicalStart || address >= end_of(region))
            continue;
        // For an allocation at the very start of the region this end lies below next, and nothing
        // is added.
        add_free_up_to(address - EFI_PAGE_SIZE);
        map.push_back(
            {allocation.type, address, 0, allocation.size / EFI_PAGE_SIZE, region.Attribute});
        next = address + allocation.size + EFI_PAGE_SIZE;
    }
    add_free_up_to(end_of(region));
}

std::vector<EFI_MEMORY_DESCRIPTOR> sim_memory_map() {
    std::vector<EFI_MEMORY_DESCRIPTOR> map;
    for (const EFI_MEMORY_DESCRIPTOR& region : sim.regions) {
        if (region.Type == EfiConventionalMemory)
            split_around_allocations(region, map);
        else
            map.push_back(region);
    }
    return map;
}

std::vector<EFI_MEMORY_DESCRIPTOR> read_descriptors(const void* first, uint64_t size) {
    std::vector<EFI_MEMORY_DESCRIPTOR> map;
    // The step is the firmware's descriptor size of 56, not the size of the struct, so the extra
    // bytes are skipped.
    for (uint64_t offset = 0; offset < size; offset += sim_descriptor_size)
        map.push_back(*pointer_to<EFI_MEMORY_DESCRIPTOR>(address_of(first) + offset));
    return map;
}

// Pages

static std::optional<uint64_t> find_room(EFI_ALLOCATE_TYPE how, uint64_t pages, uint64_t wanted) {
    const std::vector<EFI_MEMORY_DESCRIPTOR> map = sim_memory_map();
    // The search runs from the last entry of the map backwards and takes the top of the first
    // region that fits. Guard pages are absent from the map, so they are never handed out.
    for (const EFI_MEMORY_DESCRIPTOR& region : std::views::reverse(map)) {
        if (region.Type != EfiConventionalMemory || region.NumberOfPages < pages)
            continue;
        const uint64_t size = pages * EFI_PAGE_SIZE;
        // AllocateAddress fixes the start. Otherwise wanted is the last byte that may be used:
        // 0x4FFFFFFF allows an end of 0x50000000, and 0x50000800 is rounded down to the same end.
        // Taking the minimum before adding one keeps a limit of all ones from wrapping to zero.
        const uint64_t end = how == AllocateAddress
                                 ? wanted + size
                                 : round_down(std::min(end_of(region) - 1, wanted) + 1, 4_KiB);
        if (end >= region.PhysicalStart + size && end <= end_of(region))
            return end - size;
    }
    return std::nullopt;
}

static EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t pages,
                                 uint64_t* address) {
    if (const auto fault = sim_enter("AllocatePages", {how, type, pages, *address}))
        return *fault;
    const std::optional<uint64_t> start = find_room(how, pages, *address);
    if (!start)
        return how == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;

    const uint64_t size = pages * EFI_PAGE_SIZE;
    sim.allocations[*start] = {size, type, false};
    arena_hand_out(*start, size);
    sim.map_key++;
    *address = *start;
    return EFI_SUCCESS;
}

static EFI_STATUS free_pages(uint64_t address, size_t pages) {
    // The fault is only kept here and returned at the end, after the pages are gone.
    const auto fault = sim_enter("FreePages", {address, pages});
    const uint64_t end = address + pages * EFI_PAGE_SIZE;
    const auto holder = std::ranges::find_if(sim.allocations, [&](const auto& entry) {
        return !entry.second.is_pool && entry.first <= address &&
               end <= entry.first + entry.second.size;
    });
    // The range must lie inside one allocation. The second test catches a count of zero and an end
    // that wrapped round.
    if (holder == sim.allocations.end() || end <= address || address % EFI_PAGE_SIZE != 0) {
        sim_violation("FreePages of pages that are not allocated");
        return EFI_NOT_FOUND;
    }

    // These are copies, because the erase destroys the entry that holder points to.
    const auto [start, whole] = *holder;
    sim.allocations.erase(holder);
    // What lies before and after the range stays allocated under its old type. Freeing one page at
    // 0x11000 out of four at 0x10000 leaves one page at 0x10000 and two at 0x12000.
    if (start < address)
        sim.allocations[start] = {address - start, whole.type, false};
    if (end < start + whole.size)
        sim.allocations[end] = {start + whole.size - end, whole.type, false};
    arena_take_back(address, end - address);
    sim.map_key++;
    return fault.value_or(EFI_SUCCESS);
}

// Pool

void* sim_pool_copy(const bytes& content, EFI_MEMORY_TYPE type) {
    // The block's host address doubles as its simulated address. pool_storage owns the memory, so
    // erasing its entry is what frees it.
    auto* block = new uint8_t[content.size()];
    std::ranges::copy(content, block);
    sim.pool_storage[address_of(block)].reset(block);
    sim.allocations[address_of(block)] = {content.size(), type, true};
    sim.map_key++;
    return block;
}

// New blocks are filled with sim_junk, so code that counts on zeroed memory does not get it.
static EFI_STATUS allocate_pool_block(EFI_MEMORY_TYPE type, size_t size, void** block) {
    if (const auto fault = sim_enter("AllocatePool", {type, size}))
        return *fault;
    if (size > largest_pool_block)
        return EFI_OUT_OF_RESOURCES;
    *block = sim_pool_copy(bytes(size, sim_junk), type);
    return EFI_SUCCESS;
}

static EFI_STATUS free_pool_block(void* block) {
    const auto fault = sim_enter("FreePool", {address_of(block)});
    const auto held = sim.allocations.find(address_of(block));
    if (held == sim.allocations.end() || !held->second.is_pool) {
        sim_violation("FreePool of a block that is not allocated");
        return EFI_INVALID_PARAMETER;
    }

    // The content must be saved before pool_storage lets go of the block, or this would read freed
    // memory.
    sim.freed_pool = std::move(sim.freed_pool) + bytes_at(held->first, held->second.size);
    sim.allocations.erase(held);
    sim.pool_storage.erase(address_of(block));
    sim.map_key++;
    return fault.value_or(EFI_SUCCESS);
}

// CopyMem returns nothing, so a planned fault is recorded but the copy still happens. Overlapping
// ranges are allowed.
static void copy_memory(void* destination, const void* source, size_t length) {
    sim_enter("CopyMem", {address_of(destination), address_of(source), length}, memory_service);
    std::memmove(destination, source, length);
}

static void set_memory(void* buffer, size_t size, uint8_t value) {
    sim_enter("SetMem", {address_of(buffer), size, value}, memory_service);
    std::memset(buffer, value, size);
}

// The map and the exit

static EFI_STATUS get_memory_map(size_t* size, EFI_MEMORY_DESCRIPTOR* buffer, size_t* key,
                                 size_t* descriptor_size, uint32_t* descriptor_version) {
    if (const auto fault = sim_enter("GetMemoryMap", {*size, address_of(buffer)}))
        return *fault;

    const std::vector<EFI_MEMORY_DESCRIPTOR> map = sim_memory_map();
    // The caller's room is saved because *size is overwritten with the need, which is reported
    // even when the call fails. Three regions without allocations need 168 bytes.
    const size_t room = *size;
    *size = map.size() * sim_descriptor_size;
    *descriptor_size = sim_descriptor_size;
    *descriptor_version = sim_descriptor_version;
    if (room < *size || !buffer)
        return EFI_BUFFER_TOO_SMALL;

    // The bytes beyond the struct are the firmware's own, and it wants them back unchanged.
    std::memset(buffer, 0x5A, *size);
    // Each assignment writes only the struct, so the filler survives at the end of every 56-byte
    // slot for SetVirtualAddressMap to check.
    for (size_t i = 0; i < map.size(); i++)
        *pointer_to<EFI_MEMORY_DESCRIPTOR>(address_of(buffer) + i * sim_descriptor_size) = map[i];
    *key = sim.map_key;
    return EFI_SUCCESS;
}

// Walks back from the latest call to the last GetMemoryMap and reports all but CopyMem and SetMem.
// A second exit attempt without a fresh map is therefore reported as well, since the failed first
// one is in between.
static void check_exit_window() {
    for (const sim_call& call : std::views::reverse(sim.calls)) {
        if (call.name == "GetMemoryMap")
            return;
        if (call.kind != memory_service)
            sim_violation(call.name + " between the final memory map and the exit");
    }
}

static EFI_STATUS exit_boot_services(EFI_HANDLE image, size_t key) {
    // This has to come before sim_enter, which would add the exit itself to the calls being
    // checked.
    check_exit_window();
    if (const auto fault = sim_enter("ExitBootServices", {key}))
        return *fault;
    if (image != sim.image || key != sim.map_key)
        return EFI_INVALID_PARAMETER;

    // From here on sim_enter reports boot services called through a saved pointer, while the
    // system table no longer leads to them or to the console.
    sim.exited = true;
    sim.system_table.BootServices = nullptr;
    sim.system_table.ConIn = nullptr;
    sim.system_table.ConOut = nullptr;
    return EFI_SUCCESS;
}

static EFI_STATUS set_virtual_address_map(size_t size, size_t descriptor_size, uint32_t version,
                                          EFI_MEMORY_DESCRIPTOR* map) {
    // The runtime kind exempts this call from the check in sim_enter, as it belongs after the
    // exit.
    if (const auto fault =
            sim_enter("SetVirtualAddressMap", {size, address_of(map)}, runtime_service))
        return *fault;
    if (!sim.exited || descriptor_size != sim_descriptor_size || version != sim_descriptor_version)
        sim_violation("SetVirtualAddressMap too early, or with the wrong kind of descriptor");

    // The count comes from the regions as configured. The two of a freshly reset machine make the
    // expected size 112 bytes.
    const size_t runtime_regions = std::ranges::count_if(
        sim.regions, [](const auto& region) { return region.Attribute & EFI_MEMORY_RUNTIME; });
    if (size != runtime_regions * sim_descriptor_size)
        sim_violation("SetVirtualAddressMap without every runtime region");
    // The last byte of a slot lies beyond the struct, so it holds the filler only if the caller
    // copied by descriptor size.
    for (size_t end = sim_descriptor_size; end <= size; end += sim_descriptor_size) {
        if (*pointer_to<uint8_t>(address_of(map) + end - 1) != 0x5A)
            sim_violation("SetVirtualAddressMap with a descriptor that was not copied whole");
    }
    sim.virtual_map = read_descriptors(map, size);
    return EFI_SUCCESS;
}

void sim_reset_memory() {
    // Assigned directly and not through sim_add_region, so the map key stays at zero after a
    // reset. One runtime region is only two pages long and starts on a 4 KiB boundary that is not
    // a 64 KiB one.
    sim.regions = {sim_runtime_region(1_GiB + 12_KiB, 8_KiB),
                   sim_free_region(arena_start(), arena_size), sim_runtime_region(2_GiB, 3_MiB)};

    sim.boot_services.AllocatePages = allocate_pages;
    sim.boot_services.FreePages = free_pages;
    sim.boot_services.AllocatePool = allocate_pool_block;
    sim.boot_services.FreePool = free_pool_block;
    sim.boot_services.CopyMem = copy_memory;
    sim.boot_services.SetMem = set_memory;
    sim.boot_services.GetMemoryMap = get_memory_map;
    sim.boot_services.ExitBootServices = exit_boot_services;
    sim.runtime_services.SetVirtualAddressMap = set_virtual_address_map;
}
