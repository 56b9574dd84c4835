// The part of the file that depends on the kernel. pack.py assembles it beside payload.gz.

    .section .payload, "a"
kernel_payload:
    .incbin "payload.gz"

    .section .rodata
    .balign 4
    .globl  image_code_extent
image_code_extent:
    .long   CODE_EXTENT
