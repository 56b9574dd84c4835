// The AArch64 instructions that the image needs. The host tests link their own in place of these.
#pragma once

#include <stdint.h>

uint64_t read_ctr_el0();
uint64_t read_clidr_el1();

// DC CIVAC on each of the lines.
void clean_data_cache_lines(uint64_t first, uint64_t line_size, uint64_t count);

void invalidate_instruction_caches(); // IC IALLUIS
void data_barrier();                  // DSB ISH
void instruction_barrier();           // ISB

// Calls the entry with the argument in x0 and zero in x1 to x3. Traps if the call returns.
[[noreturn]] void call_without_return(uint64_t entry, uint64_t argument);
