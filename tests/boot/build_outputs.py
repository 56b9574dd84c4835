"""What the build has made for these tests."""

import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build/image"
DEMO_IMAGE = BUILD / "demo.efi"
DEMO_KERNEL = BUILD / "tests/demo_kernel/demo_kernel.bin"


def symbol(name):
    """The offset of a symbol in the demo image's file."""
    listing = subprocess.check_output(["llvm-nm-19", BUILD / "demo.elf"], text=True)
    return next(int(line.split()[0], 16) for line in listing.splitlines()
                if line.endswith(f" {name}"))


def patched_demo_image(folder, offset, patch):
    content = bytearray(DEMO_IMAGE.read_bytes())
    content[offset:offset + len(patch)] = patch
    (folder / "patched.efi").write_bytes(content)
    return folder / "patched.efi"
