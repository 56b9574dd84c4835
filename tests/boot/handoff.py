"""Reads what the kernel received out of the guest's memory, without the image's declarations."""

import re
import struct
import uuid
from collections import namedtuple
from types import SimpleNamespace

import libfdt

import emulator
from build_outputs import DEMO_KERNEL

FINAL_MAP = "800f683f-d08b-423a-a293-965c3c6fe2b4"
MEMRESERVE = "888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2"
RAMDISK = "5568e427-68fc-4f3d-ac74-ca555231cc68"
SEED = "1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b"
EVENT_LOG = "b7799cb0-eca2-4943-9667-1fae07b747fa"
SCREEN = "e03fc20a-85dc-406e-b90e-4ab502371d95"
FINAL_EVENTS = "1e2ed096-30e2-4254-bd89-863bbef82325"

RESERVED, LOADER_CODE, LOADER_DATA, FREE, ACPI_RECLAIM = 0, 1, 2, 7, 9

Region = namedtuple("Region", "type start virtual size is_runtime")


def read(received, address, size):
    return emulator.read_memory(received.boot, address, size)


def unpack(received, address, layout):
    return struct.unpack(layout, read(received, address, struct.calcsize(layout)))


def node_property(received, path, name):
    value = received.tree.getprop(received.tree.path_offset(path), name, libfdt.QUIET_NOTFOUND)
    return None if isinstance(value, int) else bytes(value)


def chosen(received, name):
    return node_property(received, "/chosen", name)


def chosen_number(received, name, size=4):
    value = chosen(received, f"orvik,uefi-{name}")
    assert len(value) == size
    return int.from_bytes(value, "big")


def memory_type(received, address, size):
    """The type of the one region that holds these bytes."""
    [region] = [region for region in received.regions
                if region.start <= address and address + size <= region.start + region.size]
    return region.type


def read_regions(received):
    start = chosen_number(received, "mmap-start", 8)
    size = chosen_number(received, "mmap-size")
    stride = chosen_number(received, "mmap-desc-size")
    descriptors = [unpack(received, at, "<I4xQQQQ") for at in range(start, start + size, stride)]
    return [Region(kind, physical, virtual, pages * 4096, bool(attributes >> 63))
            for kind, physical, virtual, pages, attributes in descriptors]


def read_tables(received):
    system_table = chosen_number(received, "system-table", 8)
    signature, count, array = unpack(received, system_table, "<8s96xQQ")
    assert signature == b"IBI SYST"

    # After SetVirtualAddressMap the array's address is a virtual one.
    [array] = [array - region.virtual + region.start for region in received.regions
               if region.is_runtime and 0 <= array - region.virtual < region.size] or [array]
    entries = [unpack(received, array + 24 * i, "<16sQ") for i in range(count)]
    return {str(uuid.UUID(bytes_le=guid)): address for guid, address in entries}


def check_kernel_and_tree(received):
    code = DEMO_KERNEL.read_bytes()[:0x10000]
    assert read(received, received.base, len(code)) == code
    assert received.base % 0x10000 == 0
    assert memory_type(received, received.base, DEMO_KERNEL.stat().st_size) == LOADER_CODE
    assert memory_type(received, received.registers[0], 0x200000) == LOADER_DATA
    assert received.registers[1:] == [0, 0, 0]
    assert received.tree.num_mem_rsv() == 0


def check_tables(received):
    record = received.tables[FINAL_MAP]
    assert chosen_number(received, "mmap-start", 8) == record + 40
    header = tuple(chosen_number(received, f"mmap-{name}")
                   for name in ("size", "desc-size", "desc-ver"))
    assert unpack(received, record, "<QQI") == header
    assert memory_type(received, record, 40 + header[0]) == ACPI_RECLAIM
    assert read(received, received.tables[MEMRESERVE], 16) == bytes(16)


def receive(boot):
    assert emulator.KERNEL_DONE in boot.console
    base, level = re.search(r"demo kernel at (0x\w+), EL(\d)", boot.console).groups()
    registers = re.search(r"x0=(\w+) x1=(\w+) x2=(\w+) x3=(\w+)", boot.console).groups()
    received = SimpleNamespace(boot=boot, console=boot.console, base=int(base, 16),
                               level=int(level), registers=[int(x, 16) for x in registers])

    [tree_size] = unpack(received, received.registers[0], ">4xI")
    received.tree = libfdt.Fdt(read(received, received.registers[0], tree_size))
    received.regions = read_regions(received)
    received.tables = read_tables(received)
    check_kernel_and_tree(received)
    check_tables(received)
    return received
