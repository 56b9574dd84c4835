"""Boots an EFI application on QEMU's virt board, for `make run`, the tests and the benchmark."""

import contextlib
import os
import re
import select
import shutil
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

RAM_BASE = 0x40000000
RAM_SIZE = 0x40000000

EDK2 = Path("/usr/share/AAVMF")
U_BOOT = Path("/usr/lib/u-boot/qemu_arm64/u-boot.bin")

IMAGE_NAME = "orvik.efi"
KERNEL_DONE = "Hand-off complete, powering off"
IMAGE_RETURNED = "Back in the firmware"


@dataclass
class Machine:
    firmware: str = "edk2"  # or "u-boot"
    options: str = ""

    # The files that lie beside the image, and those of a second volume: names and their bytes.
    files: dict = field(default_factory=dict)
    second_volume: dict = field(default_factory=dict)

    el2: bool = False
    random_source: bool = True
    tpm: bool = False

    # EDK2 only. Its loader starts the image, unless its shell is to: that gives the image a
    # volume of its own, and puts the image's name in front of the options.
    from_shell: bool = False
    shell_commands: list = field(default_factory=list)
    provider_ramdisk: bytes = b""  # Offered by the loader.
    device_tree: bool = False
    secure_boot: bool = False

    qemu_arguments: list = field(default_factory=list)
    replies: list = field(default_factory=list)  # Pairs: a text to wait for, and the keys to press.
    time_limit: float = 120


@dataclass
class Boot:
    console: str
    hung: bool
    seconds_after_last_reply: float
    ram: Path  # The guest's memory as it was at the end.


@dataclass
class Plan:
    """How one firmware is made to start the image."""
    arguments: list
    files: dict
    replies: list
    endings: list  # Texts after which the kernel cannot start any more.


def read_memory(boot, address, size):
    if not RAM_BASE <= address <= address + size <= RAM_BASE + RAM_SIZE:
        raise ValueError(f"{size} bytes at {address:#x} are not in RAM")
    with open(boot.ram, "rb") as ram:
        ram.seek(address - RAM_BASE)
        return ram.read(size)


def quoted(path):
    """A comma in a QEMU option's value is written twice."""
    return str(path).replace(",", ",,")


def volume_arguments(folder, files, slot):
    folder.mkdir(exist_ok=True)
    for name, content in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(content)
    return ["-drive", f"if=none,id=disk{slot},format=raw,readonly=on,file=fat:{quoted(folder)}",
            "-device", f"virtio-blk-pci,drive=disk{slot},addr={slot}"]


def prepare_edk2(image, machine, folder):
    variant = ".snakeoil" if machine.secure_boot else ""
    variables = folder / "variables.fd"
    if not variables.exists():
        shutil.copy(EDK2 / f"AAVMF_VARS{variant}.fd", variables)
    arguments = ["-drive", f"if=pflash,format=raw,readonly=on,file={EDK2}/AAVMF_CODE{variant}.fd",
                 "-drive", f"if=pflash,format=raw,file={quoted(variables)}",
                 "-boot", "menu=on,splash-time=0"]
    crashed = "\nSynchronous Exception"

    if machine.from_shell:
        script = ["@echo -off", "fs0:", *machine.shell_commands, f"{IMAGE_NAME} {machine.options}",
                  f'echo "{IMAGE_RETURNED}: %lasterror%"', "reset -s", ""]
        return Plan(arguments, {"startup.nsh": "\r\n".join(script).encode()},
                    [("any other key to continue", " ")], [crashed])

    arguments += ["-kernel", image, "-append", machine.options]
    if machine.provider_ramdisk:
        (folder / "ramdisk").write_bytes(machine.provider_ramdisk)
        arguments += ["-initrd", folder / "ramdisk"]
    trying_other_boot_options = "\nBdsDxe:"
    return Plan(arguments, {}, [], [crashed, trying_other_boot_options])


def prepare_u_boot(_image, machine, _folder):
    # The options travel in a file, so that the command interpreter never sees them.
    bootargs = machine.options.replace("\\", "\\\\")
    files = {"options.env": f"bootargs={bootargs}\0\0".encode()}
    commands = ["virtio scan",
                "load virtio 0 $scriptaddr options.env",
                "env import -b $scriptaddr $filesize",
                f"load virtio 0 $kernel_addr_r {IMAGE_NAME}",
                "bootefi $kernel_addr_r",
                f"echo {IMAGE_RETURNED}",
                "poweroff"]
    replies = [("stop autoboot", "\n"), *[("=> ", f"{command}\n") for command in commands]]
    return Plan(["-bios", U_BOOT], files, replies, [])


FIRMWARES = {"edk2": prepare_edk2, "u-boot": prepare_u_boot}


def board_arguments(machine, ram):
    board = "virt,memory-backend=ram"
    board += ",virtualization=on" if machine.el2 else ""
    board += ",acpi=off" if machine.device_tree else ""
    ram_in_a_file = f"memory-backend-file,id=ram,share=on,size={RAM_SIZE}"
    return ["qemu-system-aarch64", "-machine", board, "-cpu", "cortex-a57", "-m", f"{RAM_SIZE}B",
            "-object", f"{ram_in_a_file},mem-path={quoted(ram)}",
            "-nodefaults", "-no-reboot", "-display", "none", "-serial", "stdio",
            *(["-device", "virtio-rng-pci,addr=3"] if machine.random_source else [])]


@contextlib.contextmanager
def running(command, **keywords):
    with subprocess.Popen(command, **keywords) as process:
        try:
            yield process
        finally:
            process.kill()


def start_tpm(folder, cleanup):
    socket = folder / "tpm.socket"
    tpm = cleanup.enter_context(running(
        ["swtpm", "socket", "--tpm2", "--tpmstate", f"dir={folder}", "--terminate",
         "--ctrl", f"type=unixio,path={socket}", "--log", f"file={folder}/tpm.log"]))
    deadline = time.monotonic() + 10
    while not socket.exists():
        if tpm.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("swtpm did not start")
        time.sleep(0.02)
    return ["-chardev", f"socket,id=tpm,path={quoted(socket)}",
            "-tpmdev", "emulator,id=tpm,chardev=tpm", "-device", "tpm-tis-device,tpmdev=tpm"]


def plain_text(raw):
    """Drops the firmware's screen control, which would wipe the user's terminal."""
    return re.sub(r"\x1b(\[[0-9;=?]*[A-Za-z]|[78])|[\r\x08]", "", raw.decode(errors="replace"))


def console_chunks(qemu, deadline):
    """Ends with an empty chunk when QEMU has ended, and without one at the deadline."""
    while (left := deadline - time.monotonic()) > 0:
        if select.select([qemu.stdout], [], [], left)[0]:
            yield os.read(qemu.stdout.fileno(), 65536)


def converse(qemu, machine, plan, show_line):
    """Reads the console until QEMU ends, and types each reply once, when its text has appeared."""
    replies = [*plan.replies, *machine.replies]
    raw, console, hung = b"", "", True
    answered_up_to, answered_at = 0, time.monotonic()
    for chunk in console_chunks(qemu, time.monotonic() + machine.time_limit):
        raw += chunk
        shown = console.count("\n")
        console = plain_text(raw)
        for line in console.split("\n")[shown:-1]:
            show_line(line)
        if not chunk or any(ending in console for ending in plan.endings):
            hung = False
            break

        reply = next((pair for pair in replies if pair[0].encode() in raw[answered_up_to:]), None)
        if reply:
            replies.remove(reply)
            answered_up_to, answered_at = len(raw), time.monotonic()
            qemu.stdin.write(reply[1].encode())
    if unfinished_line := console.rpartition("\n")[2]:
        show_line(unfinished_line)
    return console, hung, time.monotonic() - answered_at


def run(image, machine, folder, show_line=lambda line: None):
    """Boots the image with its files in the folder. EDK2's variables last from run to run there."""
    folder = Path(folder).resolve()
    ram = folder / "ram"
    ram.unlink(missing_ok=True)

    plan = FIRMWARES[machine.firmware](image, machine, folder)
    files = {IMAGE_NAME: Path(image).read_bytes(), **plan.files, **machine.files}
    arguments = plan.arguments + volume_arguments(folder / "volume", files, slot=1)
    if machine.second_volume:
        arguments += volume_arguments(folder / "second_volume", machine.second_volume, slot=2)

    with contextlib.ExitStack() as cleanup:
        if machine.tpm:
            arguments += start_tpm(folder, cleanup)
        command = [*board_arguments(machine, ram), *arguments, *machine.qemu_arguments]
        qemu = cleanup.enter_context(
            running(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0))
        return Boot(*converse(qemu, machine, plan, show_line), ram)
