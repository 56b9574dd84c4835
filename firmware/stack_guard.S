// In assembly, because C++ cannot name a GOT slot. Naming it also makes it exist whichever way
// the libraries were built, which lets the linker script insist on exactly one.

    .text
    .globl  fill_stack_guard_slot
    .type   fill_stack_guard_slot, %function
fill_stack_guard_slot:
    adrp    x0, __stack_chk_guard
    add     x0, x0, :lo12:__stack_chk_guard
    adrp    x1, :got:__stack_chk_guard
    str     x0, [x1, :got_lo12:__stack_chk_guard]
    ret

    .globl  __stack_chk_fail
    .type   __stack_chk_fail, %function
__stack_chk_fail:
    udf     #0

    .section .rodata
    .balign 8
    .globl  __stack_chk_guard
__stack_chk_guard:
    .quad   0xff0a0d5ac396e100      // Holds the bytes that end a string or a line.
