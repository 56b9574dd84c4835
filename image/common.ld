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

ASSERT(SIZEOF(.rela.dyn) == 24 && stack_guard_slot_end - stack_guard_slot == 8,
       "an absolute address, which nothing would relocate")
ASSERT(SIZEOF(.constructors) == 0, "a static constructor, which nothing would run")
