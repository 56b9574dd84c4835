#!/usr/bin/python3
"""Wraps a flat kernel image in the boot image."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

PAGE_SIZE = 0x1000
EXTENT_UNIT = 0x10000
SIZE_LIMIT = 1 << 32  # The gzip trailer holds the size in 32 bits.


def fail(reason):
    sys.exit(f"error: {reason}")


def padded_size_of(kernel):
    """Firmware changes memory attributes by whole pages only, so the kernel must fill its last."""
    if not kernel:
        fail("no kernel given (KERNEL=file)")
    if not os.path.isfile(kernel):
        fail(f"the kernel '{kernel}' is missing or is not a regular file")
    size = os.path.getsize(kernel)
    if size == 0:
        fail(f"the kernel '{kernel}' is empty")
    size += -size % PAGE_SIZE
    if size >= SIZE_LIMIT:
        fail(f"the kernel '{kernel}' takes 4 GiB or more")
    return size


def parse_extent(text, kernel_size):
    if not re.fullmatch(r"0[xX][0-9a-fA-F]+|0+|[1-9][0-9]*", text):
        fail(f"the code extent '{text}' is not a number (CODE_EXTENT=0x10000, for example)")
    extent = int(text, 0)
    if extent == 0:
        fail("the code extent is 0")
    if extent % EXTENT_UNIT != 0:
        fail(f"the code extent {extent:#x} is not a multiple of 64 KiB")
    if extent > kernel_size:
        fail(f"the code extent {extent:#x} is beyond the kernel's end at {kernel_size:#x}")
    return extent


def compress(kernel, padded_size, payload):
    # zlib's gzip header has no name and no time: the image skips it unread, and the bytes repeat.
    compressor = zlib.compressobj(level=9, wbits=16 + zlib.MAX_WBITS, memLevel=9)
    with open(kernel, "rb") as source, open(payload, "wb") as target:
        while chunk := source.read(1 << 20):
            target.write(compressor.compress(chunk))
        target.write(compressor.compress(bytes(padded_size - source.tell())))
        target.write(compressor.flush())


def link(link_arguments, extent, folder):
    payload_source = Path(__file__).resolve().with_name("payload.S")
    steps = [
        ["clang-19", "--target=aarch64-none-elf", f"-DCODE_EXTENT={extent}", "-c", payload_source],
        ["ld.lld-19", f"@{link_arguments.resolve()}", "payload.o", "-o", "image.elf"],
        ["llvm-objcopy-19", "--output-target=binary", "image.elf", "image.efi"],
    ]
    for step in steps:
        if subprocess.run(step, cwd=folder).returncode != 0:
            fail(f"{step[0]} could not make the image")


def pack(arguments):
    size = padded_size_of(arguments.kernel)
    extent = parse_extent(arguments.code_extent, size)
    if not arguments.out:
        fail("no output file given (OUT=file.efi)")
    out = Path(arguments.out).resolve()
    if out.is_dir() or not out.parent.is_dir():
        fail(f"'{arguments.out}' is a folder, or its folder does not exist")
    if out.exists() and (not out.is_file() or out.samefile(arguments.kernel)):
        fail(f"'{arguments.out}' is the kernel itself or is not a regular file")

    # Beside the output, so that it is replaced in one step or not at all.
    with tempfile.TemporaryDirectory(prefix=".pack-", dir=out.parent) as name:
        folder = Path(name)
        compress(arguments.kernel, size, folder / "payload.gz")
        link(arguments.link_arguments, extent, folder)
        if arguments.elf:
            shutil.copy(folder / "image.elf", arguments.elf)
        os.replace(folder / "image.efi", out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--link-arguments", type=Path, required=True,
                        help="the linker's response file, which the build writes")
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--code-extent", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--elf", help="also keep the image with its symbols, for a debugger")
    try:
        pack(parser.parse_args())
    except OSError as error:
        fail(error)


if __name__ == "__main__":
    main()
