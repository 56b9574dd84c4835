"""The way into the kernel, on real firmware. The fixture `boot` checks what every boot needs."""

import re
import subprocess

import libfdt
import pytest

import emulator
from build_outputs import DEMO_IMAGE, patched_demo_image, symbol
from handoff import FREE, chosen, chosen_number, node_property


def tree_file():
    tree = libfdt.FdtSw()
    tree.add_reservemap_entry(0x50000000, 0x1000)
    tree.finish_reservemap()
    with tree.add_node(""):
        tree.property_string("model", "from a file")
    packed = tree.as_fdt()
    packed.pack()
    return bytes(packed.as_bytearray())


def assert_returned_load_error(result, firmware):
    assert "demo kernel" not in result.console
    assert {"edk2": f"{emulator.IMAGE_RETURNED}: 0x1\n",
            "u-boot": "Application failed, r = 1\n"}[firmware] in result.console
    assert f"\n{emulator.IMAGE_RETURNED}" in result.console


@pytest.mark.parametrize("level", [1, 2])
def test_the_kernel_gets_the_firmwares_tree_and_its_command_line(boot, firmware, level):
    options = 'root=/dev/vda1 label="a b" -- $rest'
    received = boot(firmware=firmware, el2=level == 2, device_tree=True, options=options)
    assert received.level == level
    assert chosen(received, "bootargs") == options.encode() + b"\0"
    assert len(chosen(received, "kaslr-seed")) == 8
    assert chosen_number(received, "secure-boot") == 2
    assert node_property(received, "/pl011@9000000", "reg")
    assert "EFI stub" not in received.console


def test_without_a_tree_an_empty_one_is_made(boot):
    received = boot(options="efi=debug")
    assert "EFI stub: Generating empty DTB\n" in received.console
    assert node_property(received, "/", "#address-cells") == b"\0\0\0\2"
    assert node_property(received, "/", "#size-cells") == b"\0\0\0\2"
    assert node_property(received, "/", "compatible") is None


def test_a_file_replaces_the_firmwares_tree(boot, firmware):
    received = boot(firmware=firmware, from_shell=True, device_tree=True,
                    options="dtb=/trees/board.dtb", files={"trees/board.dtb": tree_file()})
    assert node_property(received, "/", "model") == b"from a file\0"


def test_the_placement_is_random(boot, firmware):
    # Three equal draws from some 15,000 slots would take millions of runs.
    first = boot(firmware=firmware).base
    assert any(boot(firmware=firmware).base != first for _ in range(2))


@pytest.mark.parametrize("machine, alignment", [({"options": "nokaslr"}, 0x200000),
                                                ({"random_source": False}, 0x10000)])
def test_without_randomness_the_kernel_takes_the_last_slot(boot, firmware, machine, alignment):
    # QEMU's own seed would stay in the tree.
    received = boot(firmware=firmware, qemu_arguments=["-machine", "dtb-randomness=off"], **machine)
    assert received.base % alignment == 0
    assert chosen(received, "kaslr-seed") is None

    # Only what was released since, such as the inflater's work area, can be free above it.
    room_above = [region.start + region.size - max(region.start, received.base + alignment)
                  for region in received.regions if region.type == FREE]
    assert max(room_above) < alignment + 0x200000


def test_a_signed_image_boots_under_secure_boot_and_ignores_a_tree_file(boot, tmp_path):
    keys = "/usr/share/qemu-efi-aarch64/PkKek-1-snakeoil"  # Debian's published test key.
    subprocess.run(["openssl", "pkey", "-in", f"{keys}.key", "-passin", "pass:snakeoil",
                    "-out", tmp_path / "key"], check=True)
    subprocess.run(["sbsign", "--key", tmp_path / "key", "--cert", f"{keys}.pem",
                    "--output", tmp_path / "signed.efi", DEMO_IMAGE], check=True)

    received = boot(tmp_path / "signed.efi", secure_boot=True, options="dtb=board.dtb")
    assert chosen_number(received, "secure-boot") == 3
    assert "EFI stub: ERROR: Ignoring DTB from command line.\n" in received.console


@pytest.mark.parametrize("options, command", [("", 0x7), ("efi=disable_early_pci_dma", 0x3)])
def test_a_bridge_loses_its_bus_master_bit_on_request(boot, tmp_path, options, command):
    boot(from_shell=True, options=options, shell_commands=["mm 0000050004 7 -w 2 -pci -n"],
         qemu_arguments=["-device", "pcie-root-port,addr=5,chassis=1",
                         "-trace", "pci_cfg_write", "-D", tmp_path / "trace"])
    writes = re.findall(r"pcie-root-port \S*05\.0 @0x4 <- (\w+)", (tmp_path / "trace").read_text())
    assert int(writes[-1], 16) == command


def test_a_damaged_payload_returns_to_the_firmware(start, tmp_path, firmware):
    reserved_block_type = b"\xff"
    image = patched_demo_image(tmp_path, symbol("payload_start") + 10, reserved_block_type)
    result = start(image, firmware=firmware, from_shell=True)
    assert "EFI stub: ERROR: GZIP decompression failed with status -3\n" in result.console
    assert_returned_load_error(result, firmware)


def test_a_truncated_tree_returns_to_the_firmware(start, firmware):
    result = start(firmware=firmware, from_shell=True, options="dtb=short.dtb",
                   files={"short.dtb": tree_file()[:-1]})
    assert ("EFI stub: ERROR: Truncated device tree! foo!\n"
            "EFI stub: ERROR: Unable to construct new device tree.\n"
            "EFI stub: ERROR: Failed to update FDT and exit boot services\n") in result.console
    assert_returned_load_error(result, firmware)


def test_the_stack_guard_slot_is_filled_before_a_library_reads_it(boot, tmp_path):
    # An empty slot goes unnoticed under U-Boot, where address 0 is readable. This value faults.
    unmapped = (0xDEAD << 48).to_bytes(8, "little")
    boot(patched_demo_image(tmp_path, symbol("stack_guard_slot"), unmapped), firmware="u-boot")
