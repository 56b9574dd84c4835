/*
 * Boots the simulated machine and checks the state it leaves behind. The allocations are copied
 * into a ledger, and each check strikes out the blocks it can account for; what remains is
 * reported as leaked. Tables come first, as they are judged after success and failure alike, then
 * the kernel, its tree and the final map if the kernel was entered. Violations go to
 * sim_violation(), and the checks carry on after them.
 */
#include "tests/sim/audit.h"

#include <libfdt.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "boot/memreserve.h"
#include "firmware/memory_map.h"
#include "tables/event_log.h"
#include "tables/initrd.h"
#include "tables/screen.h"
#include "tables/seed.h"
#include "tests/sim/trees.h"

// The allocations that nothing has accounted for so far.
using ledger = std::map<uint64_t, sim_allocation>;

static void require(bool holds, const std::string& what) {
    if (!holds)
        sim_violation("it should hold that " + what);
}

static void claim_pages(ledger& left, uint64_t address, uint64_t size, uint32_t type,
                        const std::string& what) {
    // Pages are claimed in steps of 64 KiB: a ramdisk of 100 KiB has to own 128 KiB. The block
    // must match in size and type and must not come from the pool.
    const sim_allocation expected = {round_up(size, 64_KiB), type, false};
    require(left.contains(address) && left.at(address) == expected && address % 64_KiB == 0,
            what + " has exactly its pages");
    // Struck out even after a mismatch, so that the same block is not reported again as a leak.
    left.erase(address);
}

// Strikes out the match with the lowest address, and tells whether there was one.
template <typename predicate> static bool claim_first(ledger& left, predicate matches) {
    const auto found = std::ranges::find_if(
        left, [&](const auto& entry) { return matches(entry.first, entry.second); });
    if (found == left.end())
        return false;
    left.erase(found);
    return true;
}

// Tables

static bool removal_was_refused(const EFI_GUID& guid) {
    return std::ranges::any_of(sim.calls, [&](const sim_call& call) {
        return call.name == "InstallConfigurationTable" && call.failed_on_purpose &&
               call.arguments == numbers{guid.Data1, 0};
    });
}

static const void* claim_table(ledger& left, const EFI_GUID& guid, uint32_t type,
                               const std::string& what) {
    const void* table = sim_table(guid);
    // After a refused removal the table is still listed, but its block may be gone. It is not
    // claimed, so a block that still exists counts as a leak.
    if (!table || removal_was_refused(guid))
        return nullptr;
    const auto block = left.find(address_of(table));
    const bool is_allocated = block != left.end() && block->second.type == type;
    require(is_allocated, what + " is an allocated block of the right type");
    left.erase(address_of(table));
    // Callers read through the result, so a table outside the allocations gives null.
    return is_allocated ? table : nullptr;
}

static void claim_tables(ledger& left, const sim_outcome& outcome) {
    claim_table(left, memreserve_table_guid, EfiLoaderData, "the memreserve table");
    claim_table(left, event_log_table_guid, EfiLoaderData, "the event log");
    claim_table(left, seed_table_guid, EfiACPIReclaimMemory, "the seed table");

    if (const auto* initrd = static_cast<const initrd_table*>(
            claim_table(left, ORVIK_EFI_INITRD_MEDIA_GUID, EfiLoaderData, "the ramdisk's table")))
        claim_pages(left, initrd->address, initrd->size, EfiLoaderData, "the ramdisk");

    if (claim_table(left, screen_table_guid, EfiACPIReclaimMemory, "the screen table"))
        require(outcome.entered_kernel, "a failed boot takes its screen table back");
    if (claim_table(left, exit_memory_map_table, EfiACPIReclaimMemory, "the final map"))
        require(!sim_calls_to("ExitBootServices").empty(), "the final map stays only for an exit");
}

// The hand-off

static void check_runtime_addresses(std::vector<EFI_MEMORY_DESCRIPTOR> map) {
    std::erase_if(map, [](const auto& region) { return !(region.Attribute & EFI_MEMORY_RUNTIME); });
    const bool tried = !sim_calls_to("SetVirtualAddressMap").empty();
    for (size_t i = 0; i < map.size(); i++) {
        // Three outcomes are possible. With an accepted virtual map the addresses must equal the
        // firmware's own. If the call was made but failed they must be UINT64_MAX, and if it was
        // not made, the physical ones.
        const uint64_t without_map = tried ? UINT64_MAX : map[i].PhysicalStart;
        require(map[i].VirtualStart ==
                    (sim.virtual_map ? sim.virtual_map->at(i).VirtualStart : without_map),
                "the kernel and the firmware agree on the runtime addresses");
    }
}

static void check_final_map(uint64_t tree) {
    auto* record = static_cast<memory_map_record*>(sim_table(exit_memory_map_table));
    if (!record) {
        sim_violation("the kernel has no final map");
        return;
    }
    const auto chosen = [&](const char* name, size_t size) {
        return tree_number(tree, "/chosen", name, size);
    };
    require(chosen("orvik,uefi-system-table", 8) == address_of(&sim.system_table) &&
                chosen("orvik,uefi-mmap-start", 8) == address_of(record) + 40 &&
                chosen("orvik,uefi-mmap-size", 4) == record->memory_map_size &&
                chosen("orvik,uefi-mmap-desc-size", 4) == sim_descriptor_size &&
                chosen("orvik,uefi-mmap-desc-ver", 4) == sim_descriptor_version,
            "\"/chosen\" leads to the system table and the final map");

    const auto map = read_descriptors(record + 1, record->memory_map_size);
    // Leaves out VirtualStart, which the kernel's copy may have filled in.
    // check_runtime_addresses() judges it instead.
    const auto same = [](const EFI_MEMORY_DESCRIPTOR& a, const EFI_MEMORY_DESCRIPTOR& b) {
        return a.Type == b.Type && a.PhysicalStart == b.PhysicalStart &&
               a.NumberOfPages == b.NumberOfPages && a.Attribute == b.Attribute;
    };
    require(record->map_key == sim.map_key && std::ranges::equal(map, sim_memory_map(), same),
            "the final map is the firmware's last");
    check_runtime_addresses(map);
}

// The kernel gets no pointer to these, but they are never freed.
static void claim_leftovers(ledger& left, uint64_t tree) {
    for (const numbers& call : sim_calls_to("SetVirtualAddressMap"))
        require(left.erase(call[1]) == 1, "the virtual map lies in an allocated block");

    // A tree read from a file is optional, so the result is ignored. The kernel's own tree has the
    // same magic number and must already be struck out, or it could be taken for this one.
    claim_first(left, [](uint64_t address, const sim_allocation& allocation) {
        const bool is_tree_file =
            !allocation.is_pool && fdt_magic(pointer_to(address)) == FDT_MAGIC;
        return is_tree_file;
    });

    const auto is_command_line = [&](uint64_t address, const sim_allocation& allocation) {
        const auto* text = pointer_to<const char>(address);
        // The search for a zero byte comes first, so that the comparison as a string cannot run
        // past the block.
        return allocation.is_pool && std::memchr(text, 0, allocation.size) &&
               (*text == '\0' || tree_text(tree, "/chosen", "bootargs") == text);
    };
    require(claim_first(left, is_command_line), "the command line is \"bootargs\"");
}

static void audit_handoff(ledger& left, const sim_outcome& outcome) {
    require(sim.exited, "boot services have ended");
    claim_pages(left, outcome.kernel, sim.kernel.size(), EfiLoaderCode, "the kernel");
    require(bytes_at(outcome.kernel, sim.kernel.size()) == sim.kernel, "the kernel is intact");
    require(!sim.instructions.empty(), "the caches were maintained");

    claim_pages(left, outcome.tree, 2_MiB, EfiLoaderData, "the tree");
    require(fdt_check_header(pointer_to(outcome.tree)) == 0 &&
                fdt_num_mem_rsv(pointer_to(outcome.tree)) == 0,
            "the tree is valid and reserves nothing");
    const uint64_t state =
        tree_number(outcome.tree, "/chosen", "orvik,uefi-secure-boot", 4).value_or(0);
    require(state >= 1 && state <= 3, "the tree has a secure-boot state");
    check_final_map(outcome.tree);
    claim_leftovers(left, outcome.tree);
}

// Not by memmem or memcmp: libFuzzer watches those, and would copy the seed into its load options.
bool seed_left_in_freed_memory() {
    constexpr size_t window = sizeof(uint64_t);
    std::set<uint64_t> pieces;
    for (const bytes& secret : sim.secrets) {
        // Takes the 8 bytes at each offset, so a seed of 16 bytes gives 9 pieces. Adding on the
        // left keeps a secret shorter than 8 bytes from wrapping the bound.
        for (size_t i = 0; i + window <= secret.size(); i++)
            pieces.insert(read_unaligned<uint64_t>(&secret[i]));
    }
    // Tries each offset, since a remnant need not be aligned. Fewer than 8 seed bytes in a row go
    // unnoticed.
    for (size_t i = 0; i + window <= sim.freed_pool.size(); i++) {
        if (pieces.contains(read_unaligned<uint64_t>(&sim.freed_pool[i])))
            return true;
    }
    return false;
}

sim_outcome audited_boot() {
    const sim_outcome outcome = sim_boot();
    // A copy, so that striking out blocks leaves the simulated firmware unchanged.
    ledger left = sim.allocations;
    claim_tables(left, outcome);
    if (outcome.entered_kernel)
        audit_handoff(left, outcome);
    else
        require((outcome.status & efi_error_bit) && !sim.exited, "the firmware gets an error");

    for (const auto& [address, allocation] : left)
        sim_violation(std::to_string(allocation.size) + " bytes are leaked");
    require(sim.open_files == 0 && sim.open_events == 0, "no file or event is open");
    require(!seed_left_in_freed_memory(), "no seed lies in freed memory");
    return outcome;
}
