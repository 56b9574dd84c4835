// The file's headers. The file is laid out as it is in memory; image.ld works out the file_* values.

    .section .header, "a"

compressed_image_header:
    .ascii  "MZ"
    .short  0
image_type:
    .ascii  "zimg"
payload_offset:
    .long   file_payload_offset
payload_size:
    .long   file_payload_size
    .quad   0
compression_name:
    .ascii  "gzip"
    .org    56
image_marker:
    .long   0x818223CD
pe_header_offset:
    .long   pe_header - compressed_image_header

pe_header:
    .ascii  "PE\0\0"
    .short  0xAA64                              // Machine: AArch64
    .short  2                                   // NumberOfSections
    .long   0, 0, 0                             // No time stamp and no symbols
    .short  section_table - optional_header     // SizeOfOptionalHeader
    .short  0x206                               // Executable, no line numbers, no debug data

optional_header:
    .short  0x20B                               // Magic: PE32+
    .byte   0, 0                                // Linker version
    .long   file_text_size                      // SizeOfCode
    .long   file_data_virtual_size              // SizeOfInitializedData
    .long   0                                   // SizeOfUninitializedData
    .long   file_entry_offset                   // AddressOfEntryPoint
    .long   file_text_offset                    // BaseOfCode
    .quad   0                                   // ImageBase
    .long   0x1000                              // SectionAlignment
    .long   0x200                               // FileAlignment
    .short  0, 0                                // Operating-system version
    .short  3, 0                                // Image version
    .short  0, 0                                // Subsystem version
    .long   0                                   // Win32VersionValue
    .long   file_image_size                     // SizeOfImage
    .long   file_text_offset                    // SizeOfHeaders
    .long   0                                   // CheckSum
    .short  10                                  // Subsystem: EFI application
    .short  0x100                               // DllCharacteristics: NX compatible
    .quad   0, 0, 0, 0                          // Stack and heap sizes
    .long   0                                   // LoaderFlags
    .long   6                                   // NumberOfRvaAndSizes
    .fill   6, 8, 0                             // All empty; signing fills the certificate table's

section_table:
    .ascii  ".text\0\0\0"
    .long   file_text_size                      // VirtualSize
    .long   file_text_offset                    // VirtualAddress
    .long   file_text_size                      // SizeOfRawData
    .long   file_text_offset                    // PointerToRawData
    .long   0, 0, 0                             // No relocations and no line numbers
    .long   0x60000020                          // Code, execute, read

    .ascii  ".data\0\0\0"
    .long   file_data_virtual_size              // VirtualSize
    .long   file_data_offset                    // VirtualAddress
    .long   file_data_raw_size                  // SizeOfRawData
    .long   file_data_offset                    // PointerToRawData
    .long   0, 0, 0                             // No relocations and no line numbers
    .long   0xC0000040                          // Initialised data, read, write
