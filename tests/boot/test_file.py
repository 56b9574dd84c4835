"""The file's format, and the commands that make and run it."""

import gzip
import os
import random
import struct
import subprocess

import pefile
import pytest

import emulator
from build_outputs import BUILD, DEMO_IMAGE, DEMO_KERNEL, ROOT, patched_demo_image, symbol


def run(*command, **keywords):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **keywords)


def make(*arguments):
    return run("make", "-C", ROOT, "--no-print-directory", *arguments)


def pack(kernel, extent, out, link_arguments=BUILD / "link.rsp"):
    return run(ROOT / "image/pack.py", f"--link-arguments={link_arguments}", f"--kernel={kernel}",
               f"--code-extent={extent}", f"--out={out}")


def payload_of(content):
    offset, size = struct.unpack_from("<II", content, 8)
    return content[offset:offset + size]


def fields(record):
    """Those that are not zero."""
    return {name: value["Value"] for name, value in record.dump_dict().items()
            if name != "Structure" and value["Value"] != 0}


def test_the_headers():
    content = DEMO_IMAGE.read_bytes()
    start, end = symbol("payload_start"), symbol("payload_end")
    assert content[:64] == struct.pack("<2s2x4sII8x32sII", b"MZ", b"zimg", start, end - start,
                                       b"gzip", 0x818223CD, 0x40)

    pe = pefile.PE(data=content)
    data = len(content) - 0x200
    text_size = data - 0x1000
    assert data % 0x1000 == 0 and 0x1000 < start < end < data
    assert fields(pe.FILE_HEADER) | {"TimeDateStamp": pe.FILE_HEADER.TimeDateStamp} == {
        "Machine": 0xAA64, "NumberOfSections": 2, "TimeDateStamp": 0, "SizeOfOptionalHeader": 0xA0,
        "Characteristics": 0x206}
    assert fields(pe.OPTIONAL_HEADER) == {
        "Magic": 0x20B, "SizeOfCode": text_size, "SizeOfInitializedData": 0x400,
        "AddressOfEntryPoint": symbol("boot_image_entry"), "BaseOfCode": 0x1000,
        "SectionAlignment": 0x1000, "FileAlignment": 0x200, "MajorImageVersion": 3,
        "SizeOfImage": data + 0x400, "SizeOfHeaders": 0x1000, "Subsystem": 10,
        "DllCharacteristics": 0x100, "NumberOfRvaAndSizes": 6}
    assert [fields(entry) for entry in pe.OPTIONAL_HEADER.DATA_DIRECTORY] == [{}] * 6
    assert [(s.Name, s.VirtualAddress, s.Misc_VirtualSize, s.PointerToRawData, s.SizeOfRawData,
             s.Characteristics) for s in pe.sections] == [
        (b".text\0\0\0", 0x1000, text_size, 0x1000, text_size, 0x60000020),
        (b".data\0\0\0", data, 0x400, data, 0x200, 0xC0000040)]
    assert not any(content[0x148:0x1000])

    assert struct.unpack_from("<I", content, symbol("image_code_extent")) == (0x10000,)
    assert payload_of(content)[:10] == bytes([0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 2, 3])


def test_the_file_without_its_payload_is_at_most_96_kib():
    content = DEMO_IMAGE.read_bytes()
    padding_that_another_payload_may_need = 0x1000
    size = len(content) - len(payload_of(content)) + padding_that_another_payload_may_need
    assert size <= 96 * 1024


def test_make_image_pads_any_kernel_and_repeats_exactly(tmp_path):
    kernel = random.Random(1).randbytes(0x20001)
    outputs = []
    for name in ("plain", "it's $(a) \"b\", c"):
        folder = tmp_path / name
        folder.mkdir()
        (folder / name).write_bytes(kernel)
        result = make("image", f"KERNEL={folder / name}", "CODE_EXTENT=0x20000",
                      f"OUT={folder / 'my kernel.efi'}")
        assert result.returncode == 0, result.stderr
        assert len(os.listdir(folder)) == 2
        outputs.append((folder / "my kernel.efi").read_bytes())

    assert outputs[0] == outputs[1]
    assert gzip.decompress(payload_of(outputs[0])) == kernel + bytes(0xFFF)


@pytest.mark.parametrize("size, extent, complaint", [
    (None, "0x10000", "is missing"),
    (0, "0x10000", "is empty"),
    (1 << 32, "0x10000", "4 GiB or more"),
    ((1 << 32) - 1, "0x10000", "4 GiB or more"),
    (0x20000, "", "not a number"),
    (0x20000, "64k", "not a number"),
    (0x20000, "-65536", "not a number"),
    (0x20000, "0", "is 0"),
    (0x20000, "0x11000", "not a multiple of 64 KiB"),
    (0x1F000, "0x20000", "beyond the kernel"),
])
def test_bad_input_gets_one_line_and_leaves_the_output(tmp_path, size, extent, complaint):
    if size is not None:
        with open(tmp_path / "kernel", "wb") as sparse:
            sparse.truncate(size)
    (tmp_path / "out").write_text("as it was")

    result = pack(tmp_path / "kernel", extent, tmp_path / "out")
    assert result.returncode != 0
    assert complaint in result.stderr and result.stderr.count("\n") == 1
    assert (tmp_path / "out").read_text() == "as it was"


@pytest.mark.parametrize("source, complaint", [
    ("[[gnu::retain]] char initialised[0x200] = {1};", "outgrown its section"),
    ("[[gnu::retain]] char zeroed[0x200];", "outgrown its section"),
    ('[[gnu::retain, gnu::section(".stray")]] int stray = 1;', "is being placed in '.stray'"),
    ("volatile int source; int constructed = source;", "a static constructor"),
    ('[[gnu::retain]] const char* pointer = "text";', "an absolute address"),
    ("extern int log_level; [[gnu::retain]] int through_got() { return log_level; }",
     "an absolute address"),
])
def test_the_link_refuses_what_no_loader_would_deal_with(tmp_path, source, complaint):
    subprocess.run(["clang++-19", "--target=aarch64-none-elf", "-fpie", "-x", "c++", "-c", "-",
                    "-o", tmp_path / "extra.o"], input=source.encode(), check=True)
    arguments = tmp_path / "link.rsp"
    arguments.write_text(f'{(BUILD / "link.rsp").read_text()}"{tmp_path}/extra.o"\n')

    result = pack(DEMO_KERNEL, "0x10000", tmp_path / "out", arguments)
    assert result.returncode != 0 and complaint in result.stderr
    assert not (tmp_path / "out").exists()


def test_make_run_shows_the_handoff(firmware):
    result = make("run", f"FIRMWARE={firmware}", "OPTIONS=a='b' \"$c d\"")
    assert result.returncode == 0, result.stdout + result.stderr
    for line in ("a='b' \"$c d\"", "ramdisk     3700 bytes at", "seed        32 bytes\n",
                 "bytes in format 2", "loader code", emulator.KERNEL_DONE):
        assert line in result.stdout
    assert firmware == "u-boot" or "screen      800x600" in result.stdout


def test_make_run_fails_when_the_boot_does(firmware):
    result = make("run", f"FIRMWARE={firmware}", "OPTIONS=dtb=missing")
    assert result.returncode != 0 and "The boot failed" in result.stderr


def test_the_launcher_gives_up_on_a_boot_that_hangs(tmp_path):
    branch_to_itself = struct.pack("<I", 0x14000000)
    image = patched_demo_image(tmp_path, symbol("boot_image_entry"), branch_to_itself)
    result = run(ROOT / "tools/run.py", image, "--firmware=u-boot", "--time-limit=3")
    assert result.returncode != 0 and "The boot hung" in result.stderr
