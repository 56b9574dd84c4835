/*
 * Wraps AArch64 instructions as functions. Cache maintenance and barriers are separate calls, so
 * the caller decides their order.
 */
#include "firmware/processor.h"

uint64_t read_ctr_el0() {
    uint64_t value = 0;
    asm volatile("mrs %0, ctr_el0" : "=r"(value));
    return value;
}

uint64_t read_clidr_el1() {
    uint64_t value = 0;
    asm volatile("mrs %0, clidr_el1" : "=r"(value));
    return value;
}

// The loop is on this side of the call because it runs a million times for a large kernel.
void clean_data_cache_lines(uint64_t first, uint64_t line_size, uint64_t count) {
    for (uint64_t line = first; count != 0; count--, line += line_size)
        asm volatile("dc civac, %0" : : "r"(line) : "memory");
}

void invalidate_instruction_caches() {
    asm volatile("ic ialluis" : : : "memory");
}

void data_barrier() {
    // The "memory" clobber also stops the compiler from moving memory accesses across the barrier.
    asm volatile("dsb ish" : : : "memory");
}

void instruction_barrier() {
    asm volatile("isb" : : : "memory");
}

void call_without_return(uint64_t entry, uint64_t argument) {
    // Because x0 to x3 are listed as clobbered, the compiler keeps both operands in other
    // registers, and the moves cannot overwrite the entry before the branch reads it.
    asm volatile("mov x0, %1\n"
                 "mov x1, xzr\n"
                 "mov x2, xzr\n"
                 "mov x3, xzr\n"
                 "blr %0\n"
                 "udf #0"
                 :
                 : "r"(entry), "r"(argument)
                 : "x0", "x1", "x2", "x3", "x30", "memory");
    __builtin_unreachable();
}
