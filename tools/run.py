#!/usr/bin/python3
"""Boots an image around the demo kernel and shows the console. Fails unless the kernel ran."""

import argparse
import sys
import tempfile

import emulator

RAMDISK = b"A small ramdisk for the demo kernel.\n" * 100


def machine_for(arguments):
    machine = emulator.Machine(firmware=arguments.firmware, options=arguments.options,
                               device_tree=True, tpm=True, qemu_arguments=["-device", "ramfb"],
                               time_limit=arguments.time_limit)
    if arguments.firmware == "edk2":
        machine.provider_ramdisk = RAMDISK
    else:
        # In front, so that it cannot end up inside the user's quotes.
        machine.options = f"initrd=ramdisk.img {machine.options}".rstrip()
        machine.files["ramdisk.img"] = RAMDISK
    if arguments.gdb:
        machine.qemu_arguments += ["-gdb", "tcp:localhost:1234", "-S"]
        machine.time_limit = 24 * 3600
    return machine


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("image")
    parser.add_argument("--firmware", choices=emulator.FIRMWARES, default="edk2")
    parser.add_argument("--options", default="", help="the load options")
    parser.add_argument("--time-limit", type=float, default=60, help="in seconds")
    parser.add_argument("--gdb", action="store_true", help="wait for a debugger on port 1234")
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="orvik-") as folder:
        boot = emulator.run(arguments.image, machine_for(arguments), folder,
                            show_line=lambda line: print(line, flush=True))
    if boot.hung:
        sys.exit(f"The boot hung: stopped after {arguments.time_limit:g} seconds.")
    if f"\n{emulator.KERNEL_DONE}\n" not in boot.console:
        sys.exit("The boot failed: the kernel gave no full report.")


if __name__ == "__main__":
    main()
