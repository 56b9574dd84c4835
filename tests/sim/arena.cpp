/*
 * Backs the simulated pages with one host mapping, made on first use. Handing out and taking back
 * both move the guard pages to match sim.allocations, then change the AddressSanitizer poisoning
 * of the range. The set of current guards is kept between calls, so only the differences cost a
 * system call.
 */
#include "tests/sim/arena.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstring>
#include <set>

#include "tests/sim/firmware.h"

static uint64_t map_arena() {
    const void* mapping = mmap(nullptr, arena_size + 4_MiB, PROT_NONE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Adding 1 forces a gap even if the mapping is already aligned. At least a page before the
    // arena and 2 MiB after it stay inaccessible, and serve as guards at its edges.
    const uint64_t start = round_up(address_of(mapping) + 1, 2_MiB);
    mprotect(pointer_to(start), arena_size, PROT_READ | PROT_WRITE);
    ASAN_POISON_MEMORY_REGION(pointer_to(start), arena_size);
    return start;
}

uint64_t arena_start() {
    static const uint64_t start = map_arena();
    return start;
}

static bool in_arena(uint64_t address) {
    // An address below the start wraps around to a huge number, so one comparison covers both
    // ends.
    return address - arena_start() < arena_size;
}

static void protect_others(const std::set<uint64_t>& pages, const std::set<uint64_t>& except,
                           int protection) {
    for (const uint64_t page : pages) {
        // Guards outside the arena are skipped, and pages in both sets already have the right
        // protection.
        if (in_arena(page) && !except.contains(page) &&
            mprotect(pointer_to(page), EFI_PAGE_SIZE, protection) != 0)
            sim_violation("the host cannot protect a page of 4 KiB");
    }
}

// Only the guards change their protection, since page faults would dominate a fuzzer's time.
static void move_guards() {
    static std::set<uint64_t> guards;
    std::set<uint64_t> wanted;
    for (const auto& [address, allocation] : sim.allocations) {
        // One page on each side. Pool blocks get no guards.
        if (!allocation.is_pool)
            wanted.insert({address - EFI_PAGE_SIZE, address + allocation.size});
    }
    protect_others(guards, wanted, PROT_READ | PROT_WRITE);
    protect_others(wanted, guards, PROT_NONE);
    guards = wanted;
}

void arena_hand_out(uint64_t address, uint64_t size) {
    if (!in_arena(address))
        return;
    // Must come before the fill: a page handed out now may have been a guard until now, and
    // writing to it would fault.
    move_guards();
    ASAN_UNPOISON_MEMORY_REGION(pointer_to(address), size);
    std::memset(pointer_to(address), sim_junk, size);
}

void arena_take_back(uint64_t address, uint64_t size) {
    if (!in_arena(address))
        return;
    move_guards();
    ASAN_POISON_MEMORY_REGION(pointer_to(address), size);
}
