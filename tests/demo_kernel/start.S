// The demo kernel's first byte.

    .section .text.start, "ax"
    .globl  start
start:
    adr     x4, start
    mrs     x5, CurrentEL
    lsr     x5, x5, #2
    mov     x19, x5
    adrp    x6, stack_top
    add     sp, x6, :lo12:stack_top
    bl      report_handoff

    // PSCI SYSTEM_OFF. QEMU takes it by SMC when the guest has EL2, and by HVC otherwise.
    ldr     w0, =0x84000008
    cmp     x19, #2
    b.eq    1f
    hvc     #0
1:  smc     #0
    b       .
