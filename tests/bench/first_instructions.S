// The start of the benchmark's kernel: it stores the counter where the launcher's TPIDR_EL0 points.

    .section .text.start, "ax"
    .globl  start
start:
    mrs     x0, cntvct_el0
    mrs     x1, tpidr_el0
    str     x0, [x1]
    ldr     w0, =0x84000008         // PSCI SYSTEM_OFF
    hvc     #0
    b       .
