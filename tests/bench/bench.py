#!/usr/bin/python3
"""Counts the instructions of a boot with a large kernel against those of zlib alone."""

import re
import struct
import sys
import tempfile
from pathlib import Path

import emulator

BUILD = Path(__file__).resolve().parents[2] / "build/image"
INSTRUCTIONS_PER_COUNT = 16  # One a nanosecond, and the board's counter runs at 62.5 MHz.


def count_instructions(image):
    machine = emulator.Machine(from_shell=True, device_tree=True, options="image=large.efi",
                               files={"large.efi": image}, time_limit=300,
                               qemu_arguments=["-icount", "shift=0,sleep=off"])
    with tempfile.TemporaryDirectory(prefix="orvik-") as folder:
        boot = emulator.run(BUILD / "tests/bench/launcher.efi", machine, folder)
        found = re.search(r"Counts at (0x\w+)", boot.console)
        counts = emulator.read_memory(boot, int(found[1], 16), 32) if found else bytes(32)

    inflate_start, inflate_end, image_start, kernel_start = struct.unpack("<4Q", counts)
    if kernel_start == 0:
        sys.exit(f"{boot.console}\nThe kernel did not start.")
    return ((kernel_start - image_start) * INSTRUCTIONS_PER_COUNT,
            (inflate_end - inflate_start) * INSTRUCTIONS_PER_COUNT)


def main():
    image = (BUILD / "large.efi").read_bytes()
    offset, payload_size = struct.unpack_from("<II", image, 8)
    [kernel_size] = struct.unpack_from("<I", image, offset + payload_size - 4)
    whole_boot, bare_inflate = count_instructions(image)

    print(f"kernel: {kernel_size:,} bytes, compressed {kernel_size / payload_size:.2f} to 1")
    print(f"from the image's start to the kernel: {whole_boot:,} instructions")
    print(f"one bare inflate: {bare_inflate:,} instructions")
    print(f"file without its payload: {len(image) - payload_size:,} bytes")
    print(f"ratio: {whole_boot / bare_inflate:.4f}")


if __name__ == "__main__":
    main()
