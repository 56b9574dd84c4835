/* 64 KiB of code, then the data. The file holds the whole footprint, zeroed data and stack too. */

ENTRY(start)

SECTIONS {
    . = 0;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.* .rodata .rodata.*)
    }

    .data 0x10000 : {
        stack_guard_slot = .;
        *(.got)
        stack_guard_slot_end = .;
        *(.data .data.* .bss .bss.*)
        . = ALIGN(16) + 0x4000;
        stack_top = .;
    }
}
