// The memory behind the simulated firmware's pages. Free pages are poisoned for AddressSanitizer.
// The libraries are not instrumented, so the page on each side of an allocation also faults.
//
// A test may describe memory at any address. Outside the arena, these routines do nothing.
#pragma once

#include <cstdint>

constexpr uint64_t arena_size = 64 << 20;

uint64_t arena_start();

// Both expect sim.allocations to show the change already. Fresh pages are full of junk.
void arena_hand_out(uint64_t address, uint64_t size);
void arena_take_back(uint64_t address, uint64_t size);
