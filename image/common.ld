/* For every program that runs at whatever address it is loaded, with nobody to relocate it. */

memcpy = memmove;

/*
 * Linking as a position-independent executable makes each absolute address show up as a 24-byte
 * relocation. The only one allowed is the GOT slot that fill_stack_guard_slot takes care of.
 * These sections are only counted: they do not reach the file.
 */
SECTIONS {
    .rela.dyn (INFO) : { *(.rela .rela.*) }
    .constructors (INFO) : { KEEP(*(.preinit_array .init_array .init_array.* .ctors .ctors.*)) }
    /DISCARD/ : { *(.dynamic .dynsym .dynstr .hash .gnu.hash .interp .eh_frame .note.* .comment) }
}

/* For the debugger. They are named because a section that no script places is an error. */
SECTIONS {
    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_addr 0 : { *(.debug_addr) }
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_frame 0 : { *(.debug_frame) }
    .debug_info 0 : { *(.debug_info) }
    .debug_line 0 : { *(.debug_line) }
    .debug_line_str 0 : { *(.debug_line_str) }
    .debug_loc 0 : { *(.debug_loc) }
    .debug_loclists 0 : { *(.debug_loclists) }
    .debug_ranges 0 : { *(.debug_ranges) }
    .debug_rnglists 0 : { *(.debug_rnglists) }
    .debug_str 0 : { *(.debug_str) }
    .debug_str_offsets 0 : { *(.debug_str_offsets) }
    .symtab 0 : { *(.symtab) }
    .strtab 0 : { *(.strtab) }
    .shstrtab 0 : { *(.shstrtab) }
}

ASSERT(SIZEOF(.rela.dyn) == 24 && stack_guard_slot_end - stack_guard_slot == 8,
       "an absolute address, which nothing would relocate")
ASSERT(SIZEOF(.constructors) == 0, "a static constructor, which nothing would run")
