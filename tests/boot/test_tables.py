"""The kernel's configuration tables, on real firmware."""

import hashlib
import io
import random
import struct

import pytest

import handoff
from handoff import chosen, memory_type, read, unpack

# Of odd sizes, and together larger than the pages that the first one gets.
FIRST = random.Random(1).randbytes(50_001)
SECOND = random.Random(2).randbytes(200_003)


def ramdisk(received):
    address, size = unpack(received, received.tables[handoff.RAMDISK], "<QQ")
    assert memory_type(received, address, size) == handoff.LOADER_DATA
    return read(received, address, size)


def test_a_providers_ramdisk_wins_over_a_file(boot):
    received = boot(from_shell=True, shell_commands=["initrd provided"], options="initrd=named",
                    files={"provided": SECOND, "named": FIRST})
    assert ramdisk(received) == SECOND


def test_two_files_are_joined_in_order(boot, firmware):
    received = boot(firmware=firmware, from_shell=True, options="initrd=z.img initrd=/sub/a.img",
                    files={"z.img": FIRST, "sub/a.img": SECOND})
    assert ramdisk(received) == FIRST + SECOND


def test_a_device_path_leads_to_a_second_volume(boot):
    disk = "PciRoot(0x0)/Pci(0x2,0x0)/HD(1,MBR,0xBE1AFDFA,0x3F,0xFBFC1)"
    received = boot(from_shell=True, options=f"initrd={disk}/z.img initrd={disk}/a.img",
                    second_volume={"z.img": FIRST, "a.img": SECOND}, files={"z.img": b"decoy"})
    assert ramdisk(received) == FIRST + SECOND


def test_a_missing_file_does_not_stop_the_boot(boot, firmware):
    received = boot(firmware=firmware, from_shell=True, options="initrd=no/such.img")
    assert ("EFI stub: ERROR: Failed to open file: no\\such.img\n"
            "EFI stub: ERROR: Failed to load initrd: 0x800000000000000e\n") in received.console
    assert handoff.RAMDISK not in received.tables


def take(stream, layout):
    return struct.unpack(layout, stream.read(struct.calcsize(layout)))


def take_digest_sizes(stream):
    *_, size = take(stream, "<II20sI")
    spec_id = io.BytesIO(stream.read(size))
    signature, count = take(spec_id, "<16s8xI")
    assert signature == b"Spec ID Event03\0"
    return dict(take(spec_id, "<HH") for _ in range(count))


def take_event(stream, digest_sizes):
    """Gives the PCR, the type, the SHA-256 digest and the data."""
    pcr, kind, count = take(stream, "<III")
    digests = {}
    for _ in range(count):
        [algorithm] = take(stream, "<H")
        digests[algorithm] = stream.read(digest_sizes[algorithm])
    [size] = take(stream, "<I")
    return pcr, kind, digests[0x0B], *take(stream, f"{size}s")


def tagged_event(measured, tag, text):
    return 9, 6, hashlib.sha256(measured).digest(), struct.pack("<II", tag, len(text)) + text


def test_the_options_and_the_ramdisk_are_measured(boot):
    received = boot(tpm=True, options="measure me", provider_ramdisk=FIRST)
    table = received.tables[handoff.EVENT_LOG]
    log_size, final_events_bytes, log_format = unpack(received, table, "<IIB")
    assert log_format == 2

    log = io.BytesIO(read(received, table + 9, log_size))
    digest_sizes = take_digest_sizes(log)
    logged = []
    while log.tell() < log_size:
        logged.append(take_event(log, digest_sizes))
    options = "measure me initrd=initrd\0".encode("utf-16-le")  # The loader adds the last word.
    assert logged[-1] == tagged_event(options, 0x8F3B22ED, b"LOADED_IMAGE::LoadOptions\0")

    # The kernel skips the final events that the copy already has.
    final = io.BytesIO(read(received, received.tables[handoff.FINAL_EVENTS], 0x4000))
    [count] = take(final, "<8xQ")
    assert count > 0
    final.seek(16 + final_events_bytes)
    assert take_event(final, digest_sizes) == tagged_event(FIRST, 0x8F3B22EC, b"Orvik initrd\0")


def seed(received):
    table = received.tables[handoff.SEED]
    [size] = unpack(received, table, "<I")
    assert memory_type(received, table, 4 + size) == handoff.ACPI_RECLAIM
    return read(received, table + 4, size)


def test_the_stored_seed_is_used_once(boot):
    stored = FIRST[:24]
    store = f"setvar RandomSeed -guid {handoff.SEED} -nv -bs -rt ={stored.hex()}"
    received = boot(from_shell=True, shell_commands=[store])
    first_seed = seed(received)
    assert first_seed[32:] == stored
    for secret in (first_seed[:8], chosen(received, "kaslr-seed")):
        assert secret.hex() not in received.console

    second_seed = seed(boot())
    assert len(second_seed) == 32 and second_seed != first_seed[:32]


def runtime_regions(received):
    regions = [region for region in received.regions if region.is_runtime]
    assert regions
    return regions


def test_runtime_regions_keep_their_physical_addresses(boot, firmware):
    regions = runtime_regions(boot(firmware=firmware))
    assert all(region.virtual == region.start for region in regions)


def test_a_recognised_processor_gets_the_virtual_map(boot):
    received = boot(qemu_arguments=["-smbios", "type=4,version=eMAG 8180"])
    assert "EFI stub: WARNING: Working around broken SetVirtualAddressMap()\n" in received.console

    regions = runtime_regions(received)
    assert regions[0].virtual == 0x20000000 + regions[0].start % 0x10000
    for region, following in zip(regions, regions[1:]):
        assert 0 <= following.virtual - region.virtual - region.size < 0x200000
        assert following.virtual % 0x10000 == following.start % 0x10000

    # The firmware has taken the map: it converted its pointer to the runtime services.
    [services] = unpack(received, handoff.chosen_number(received, "system-table", 8), "<88xQ")
    assert any(0 <= services - region.virtual < region.size for region in regions)


def assert_screen(received, width, height):
    table = received.tables[handoff.SCREEN]
    [base] = unpack(received, table, "<24xI")
    size = 4 * width * height
    blue_green_red = bytes([8, 16, 8, 8, 8, 0, 8, 24])
    assert read(received, table, 64) == struct.pack(
        "<15xB2xHHHII4xH8s4xH2xII2x", 0x70, width, height, 32, base, size, 4 * width,
        blue_green_red, 1, 1, 0)
    assert memory_type(received, table, 64) == handoff.ACPI_RECLAIM
    assert memory_type(received, base, size) == handoff.RESERVED


@pytest.mark.parametrize("wanted, width, height",
                         [("mode=0", 640, 480), ("1024x768-bgr", 1024, 768), ("auto", 1024, 768)])
def test_the_requested_mode_is_described(boot, wanted, width, height):
    received = boot(options=f"video=efifb:{wanted}", qemu_arguments=["-device", "ramfb"])
    assert_screen(received, width, height)


def test_the_mode_list_ends_on_a_key(boot):
    received = boot(options="video=efifb:list", replies=[("Press any key", "x")],
                    qemu_arguments=["-device", "ramfb"])
    assert ("Mode   0   : Resolution 640x480-bgr\n"
            "Mode   1 * : Resolution 800x600-bgr\n"
            "Mode   2   : Resolution 1024x768-bgr\n") in received.console
    assert "ERROR" not in received.console
    assert received.boot.seconds_after_last_reply < 9, "the timer ended the wait, not the key"
    assert_screen(received, 800, 600)


def test_an_output_without_a_framebuffer_gives_no_table(boot):
    received = boot(options="video=efifb:auto", qemu_arguments=["-device", "virtio-gpu-pci"])
    assert handoff.SCREEN not in received.tables
