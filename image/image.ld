/* The layout of the EFI application, the same in the file and in memory. */

ENTRY(boot_image_entry)

file_data_raw_size = 0x200;
file_data_virtual_size = 0x400;

SECTIONS {
    . = 0;
    .header : { KEEP(*(.header)) }

    /* All code comes before the payload, so that no branch has to reach across it. */
    .text 0x1000 : {
        *(.text .text.*)
        . = ALIGN(16);
        payload_start = .;
        KEEP(*(.payload))
        payload_end = .;
        *(.rodata.str1.1)
        *(.rodata .rodata.*)
        . = ALIGN(0x1000);
    } =0

    .data : {
        stack_guard_slot = .;
        *(.got)
        stack_guard_slot_end = .;
        *(.data .data.*)
        . = ALIGN(file_data_raw_size);
    }

    .bss : { *(.bss .bss.*) }
    data_end = .;
}

file_entry_offset = ABSOLUTE(boot_image_entry);
file_text_offset = ABSOLUTE(ADDR(.text));
file_text_size = SIZEOF(.text);
file_payload_offset = ABSOLUTE(payload_start);
file_payload_size = payload_end - payload_start;
file_data_offset = ABSOLUTE(ADDR(.data));
file_image_size = file_data_offset + file_data_virtual_size;

ASSERT(SIZEOF(.data) == file_data_raw_size && ABSOLUTE(data_end) <= file_image_size,
       "the data has outgrown its section")
