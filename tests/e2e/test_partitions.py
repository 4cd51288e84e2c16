"""Partition tables of images that boot from a disk: GPT, appended partitions,
Apple partition map, MBR variants.

The tables are read back with sgdisk, fdisk and parted; the ISO 9660 views
with every reader; the images are booted with real firmware through
../shared/tools/qboot (skipped with a note when it is absent).
"""

from __future__ import annotations

import dataclasses
import hashlib
import os
import re
import shlex
import struct
import subprocess
import zlib
from pathlib import Path

import pytest

import readers
from fixtures import write_tree
from readers import SECTOR, Entry, assert_all_readers_agree, build_image, expected_tree

ISOHDPFX = "/usr/lib/ISOLINUX/isohdpfx.bin"
EFI_SIZE = 100 * 1024 + 7  # not a whole number of sectors
TREE = {
    "boot/loader.bin": 5000,
    "boot/efi.img": EFI_SIZE,
    "docs/readme.txt": "read me\n",
    "data/big.bin": 300000,
}
BIOS = ["-b", "boot/loader.bin", "-c", "boot/boot.cat", "-no-emul-boot", "-boot-load-size", "4"]
EFI_TREE = ["-eltorito-alt-boot", "-e", "boot/efi.img", "-no-emul-boot"]
EFI_APPENDED = ["-eltorito-alt-boot", "-e", "--interval:appended_partition_2:all::", "-no-emul-boot"]
ESP = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"
BASIC = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"


def need(tool: str) -> str:
    for d in ("/usr/sbin", "/sbin", "/usr/bin"):
        if os.path.exists(f"{d}/{tool}"):
            return f"{d}/{tool}"
    pytest.fail(f"{tool} missing (scripts/deps.sh installs it)")


def run(cmd) -> subprocess.CompletedProcess:
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, timeout=60)


def sgdisk_partitions(img: Path) -> list[tuple[int, int, int, str, str]]:
    """(number, first, last, code, name) of each GPT partition, by sgdisk -p."""
    proc = run([need("sgdisk"), "-p", img])
    assert proc.returncode == 0, proc.stdout + proc.stderr
    out = []
    for line in proc.stdout.splitlines():
        m = re.match(r"\s+(\d+)\s+(\d+)\s+(\d+)\s+\S+ \S+\s+([0-9A-F]{4})\s*(.*)$", line)
        if m:
            out.append((int(m[1]), int(m[2]), int(m[3]), m[4], m[5].strip()))
    return out


def assert_valid_gpt(img: Path):
    proc = run([need("sgdisk"), "-v", img])
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "No problems found" in proc.stdout, proc.stdout
    parted = run([need("parted"), "-s", img, "unit", "s", "print"])
    assert parted.returncode == 0, parted.stdout + parted.stderr
    assert "Partition Table: gpt" in parted.stdout and not parted.stderr, parted.stdout + parted.stderr
    fdisk = run([need("fdisk"), "-l", img])
    assert fdisk.returncode == 0 and "Disklabel type: gpt" in fdisk.stdout, fdisk.stdout + fdisk.stderr
    assert "GPT" not in fdisk.stderr, fdisk.stderr  # no complaint about either header


def mbr_entries(img: Path) -> list[tuple[int, int, int, int]]:
    """(status, type, start, blocks) of the four MBR entries."""
    head = img.read_bytes()[:512]
    assert head[510:512] == b"\x55\xaa"
    return [(head[o], head[o + 4], *struct.unpack_from("<II", head, o + 8)) for o in range(446, 510, 16)]


def fdisk_dos(img: Path) -> str:
    proc = run([need("fdisk"), "-l", "-t", "dos", img])
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return proc.stdout


def iso_blocks(img: Path, src: Path) -> dict[str, tuple[int, int]]:
    """512-byte block ranges of the boot images, by the catalog."""
    record = img.read_bytes()[17 * SECTOR:18 * SECTOR]
    cat_at = struct.unpack_from("<I", record, 71)[0]
    cat = img.read_bytes()[cat_at * SECTOR:(cat_at + 1) * SECTOR]
    starts = [struct.unpack_from("<I", cat, o + 8)[0] for o in range(32, 2048, 32) if cat[o] == 0x88]
    return cat, starts


def expected_with_catalog(src: Path, img: Path) -> dict:
    cat, _ = iso_blocks(img, src)
    expected = expected_tree(src, readers.iso_names(), variant="boot")
    expected["BOOT/BOOT.CAT"] = Entry(type="f", size=2048, md5=hashlib.md5(cat).hexdigest())
    return expected


@pytest.fixture
def efi_file(tmp_path) -> Path:
    path = tmp_path / "esp.img"
    path.write_bytes(bytes(range(256)) * 200 + b"tail")  # 51204 bytes
    return path


def test_gpt_over_iso_data_and_efi_image(quorvel, make_tree, tmp_path):
    src = make_tree(TREE)
    img, _ = build_image(quorvel, ["-isohybrid-mbr", ISOHDPFX, *BIOS, *EFI_TREE, "-isohybrid-gpt-basdat"],
                         [src], tmp_path)
    size = img.stat().st_size
    assert size % SECTOR == 0
    assert_valid_gpt(img)
    parts = sgdisk_partitions(img)
    _, starts = iso_blocks(img, src)
    efi_first = starts[1] * 4
    efi_last = efi_first + -(-EFI_SIZE // SECTOR) * 4 - 1  # whole sectors
    assert [(p[3], p[4]) for p in parts] == [("0700", "ISO9660"), ("EF00", "EFI boot image"), ("0700", "ISO9660")]
    assert parts[0][1] == 64 and parts[0][2] == efi_first - 1
    assert (parts[1][1], parts[1][2]) == (efi_first, efi_last)
    # The ISO 9660 data goes on after the EFI image, up to the backup GPT.
    assert parts[2][1] == starts[1] * 4 + -(-EFI_SIZE // SECTOR) * 4
    assert parts[2][2] == (size // SECTOR - 9) * 4 - 1  # 9 sectors: padding, backup entries and header
    # The backup header is the very last block and points back at LBA 1.
    data = img.read_bytes()
    backup = data[-512:]
    assert backup[:8] == b"EFI PART"
    assert struct.unpack_from("<QQ", backup, 24) == (size // 512 - 1, 1)
    entries = data[-33 * 512:-512]
    assert struct.unpack_from("<I", backup, 88)[0] == zlib.crc32(entries)
    assert data[1024:1024 + 16384] == entries
    # The MBR keeps isolinux's boot code and is protective: 0xEE from block 1.
    template = Path(ISOHDPFX).read_bytes()
    assert data[:432] == template[:432]
    assert struct.unpack_from("<I", data, 432)[0] == starts[0] * 4
    assert mbr_entries(img)[0] == (0x80, 0xEE, 1, size // 512 - 1)  # active for BIOS boot code
    assert "Disklabel type: dos" in fdisk_dos(img) and " ee " in fdisk_dos(img)
    assert_all_readers_agree(img, expected_with_catalog(src, img), "boot")


def test_appended_partition_as_gpt_is_the_efi_boot_image(quorvel, make_tree, tmp_path, efi_file):
    src = make_tree(TREE)
    img, _ = build_image(quorvel, ["-isohybrid-mbr", ISOHDPFX, *BIOS, *EFI_APPENDED,
                                   "-append_partition", "2", ESP, efi_file, "-appended_part_as_gpt"],
                         [src], tmp_path)
    assert_valid_gpt(img)
    parts = sgdisk_partitions(img)
    assert [(p[0], p[3], p[4]) for p in parts] == [(1, "0700", "ISO9660"), (2, "EF00", "Appended2")]
    cat, starts = iso_blocks(img, src)
    assert parts[1][1] == starts[1] * 4  # the catalog entry points at the partition
    data = img.read_bytes()
    first = parts[1][1] * 512
    assert data[first:first + efi_file.stat().st_size] == efi_file.read_bytes()
    assert parts[0][2] == parts[1][1] - 1
    # The load count of the catalog entry covers the whole file.
    entry = cat[64 + 32:64 + 64] if cat[64] in (0x90, 0x91) else cat[64:96]
    assert struct.unpack_from("<H", entry, 6)[0] == -(-efi_file.stat().st_size // SECTOR) * 4
    assert_all_readers_agree(img, expected_with_catalog(src, img), "boot")


def test_appended_partition_in_the_mbr(quorvel, make_tree, tmp_path, efi_file):
    src = make_tree(TREE)
    img, _ = build_image(quorvel, ["-isohybrid-mbr", ISOHDPFX, *BIOS, *EFI_APPENDED,
                                   "-append_partition", "2", "0xef", efi_file], [src], tmp_path)
    entries = mbr_entries(img)
    _, starts = iso_blocks(img, src)
    assert entries[0] == (0x80, 0, 0, starts[1] * 4)  # type 0 next to the EFI partition
    assert entries[1] == (0, 0xEF, starts[1] * 4, -(-efi_file.stat().st_size // SECTOR) * 4)
    assert entries[2:] == [(0, 0, 0, 0)] * 2
    listing = fdisk_dos(img)
    assert re.search(rf"image\.iso2\s+{starts[1] * 4}\s+\d+\s+\d+\s+\S+\s+ef ", listing), listing
    parted = run([need("parted"), "-s", img, "unit", "s", "print"])
    assert "Partition Table: msdos" in parted.stdout, parted.stdout
    assert re.search(rf"^ 2\s+{starts[1] * 4}s\s", parted.stdout, re.M), parted.stdout
    assert_all_readers_agree(img, expected_with_catalog(src, img), "boot")


@pytest.mark.parametrize("extra,entry0", [
    (["--protective-msdos-label"], (0, 0x17, 1)),
    (["--mbr-force-bootable", "-iso_mbr_part_type", "0x83"], (0x80, 0x83, 0)),
    (["-iso_mbr_part_type", "0xcd", "--protective-msdos-label"], (0, 0xCD, 1)),
], ids=["protective", "force-bootable", "type"])
def test_mbr_variants(quorvel, make_tree, tmp_path, extra, entry0):
    src = make_tree(TREE)
    img, _ = build_image(quorvel, [*BIOS, *extra], [src], tmp_path)
    got = mbr_entries(img)
    assert got[0] == (*entry0, img.stat().st_size // 512 - entry0[2])
    assert got[1:] == [(0, 0, 0, 0)] * 3
    assert img.read_bytes()[:432] == bytes(432)  # no boot code was asked for
    assert re.search(rf"image\.iso1 +(\* +)?{entry0[2]} ", fdisk_dos(img))


def test_gpt_guids_are_reproducible(quorvel, make_tree, tmp_path):
    src = make_tree(TREE)
    args = ["-isohybrid-mbr", ISOHDPFX, *BIOS, *EFI_TREE, "-isohybrid-gpt-basdat"]
    env = {"SOURCE_DATE_EPOCH": "1700000000", "TZ": "UTC"}
    images = []
    for name in ("one", "two", "three"):
        if name == "three":
            (src / "data/big.bin").write_bytes(bytes(400000))  # other contents, other places
        (tmp_path / name).mkdir()
        img, _ = build_image(quorvel, args, [src], tmp_path / name, env=env)  # one command line
        images.append(img.read_bytes())
    one, two, three = images
    assert one == two
    disk_guid = slice(512 + 56, 512 + 72)
    entries = slice(1024, 1024 + 3 * 128)
    assert one[disk_guid] != three[disk_guid] and one[entries] != three[entries]


def test_apple_partition_map(quorvel, make_tree, tmp_path):
    src = make_tree(TREE)
    for gpt, block in ((False, 512), (True, 2048)):
        args = ["-isohybrid-mbr", ISOHDPFX, *BIOS, *EFI_TREE, "-isohybrid-apm-hfsplus"]
        if gpt:
            args.append("-isohybrid-gpt-basdat")
        img, _ = build_image(quorvel, args, [src], tmp_path, out=f"apm{block}.iso")
        data = img.read_bytes()
        assert data[:4] == b"ER" + struct.pack(">H", block)
        maps = []
        for i in range(1, 5):
            e = data[i * block:i * block + 512]
            assert e[:2] == b"PM" and struct.unpack_from(">I", e, 4)[0] == 4
            maps.append((e[16:48].rstrip(b"\0").decode(), e[48:80].rstrip(b"\0").decode(),
                         *struct.unpack_from(">II", e, 8)))
        _, starts = iso_blocks(img, src)
        per = 2048 // block
        efi_first, efi_end = starts[1] * per, (starts[1] + -(-EFI_SIZE // SECTOR)) * per
        # The map leaves 512-byte blocks up to the ISO 9660 data to itself.
        assert maps[0] == ("Apple", "Apple_partition_map", 1, 63 if block == 512 else 4)
        assert maps[1] == ("EFI", "Apple_HFS", efi_first, -(-EFI_SIZE // block))
        # The placeholder over the ISO 9660 data, in two pieces around the
        # EFI image (no overlap), up to the end of the data.
        assert maps[2] == ("HFSPLUS_Hybrid", "Apple_HFS", 16 * per, efi_first - 16 * per)
        assert maps[3][:3] == ("HFSPLUS_Hybrid", "Apple_HFS", efi_end)
        if gpt:
            assert_valid_gpt(img)
        else:
            # parted reads the map (it takes the GPT first when there is one).
            parted = run([need("parted"), "-s", img, "unit", "s", "print"])
            assert parted.returncode == 0 and "Partition Table: mac" in parted.stdout, parted.stdout + parted.stderr
            listed = re.findall(r"^ (\d)\s+(\d+)s\s+(\d+)s\s+\d+s\s+(\S+)", parted.stdout, re.M)
            assert sorted(listed) == sorted([("1", "1", "63", "Apple"), ("2", str(efi_first), str(efi_first + maps[1][3] - 1), "EFI"),
                                             ("3", "64", str(efi_first - 1), "HFSPLUS_Hybrid"),
                                             ("4", str(efi_end), str(efi_end + maps[3][3] - 1), "HFSPLUS_Hybrid")])
        # The boot code still runs: isolinux's template keeps no-operation
        # instructions where the map's signature goes.
        assert data[4:32] == Path(ISOHDPFX).read_bytes()[4:32]


def test_grub2_mbr_and_boot_info(quorvel, make_tree, tmp_path, efi_file):
    # GRUB 2 is not installed here for PC BIOS: a stand-in boot code and El
    # Torito image show where the addresses go, the bytes GRUB 2 reads.
    src = make_tree({**TREE, "boot/eltorito.img": 6000})
    template = tmp_path / "boot_hybrid.img"
    template.write_bytes(bytes(range(256)) * 2)
    before = (src / "boot/eltorito.img").read_bytes()
    img, _ = build_image(quorvel, ["--grub2-mbr", template, "-b", "boot/eltorito.img", "-c", "boot/boot.cat",
                                   "-no-emul-boot", "-boot-load-size", "4", "--grub2-boot-info", *EFI_APPENDED,
                                   "-append_partition", "2", "0xef", efi_file], [src], tmp_path)
    data = img.read_bytes()
    _, starts = iso_blocks(img, src)
    block = starts[0] * 4
    assert data[:432] == template.read_bytes()[:432]
    assert struct.unpack_from("<Q", data, 432)[0] == block + 4  # GRUB's core image, 2048 bytes in
    copy = data[starts[0] * SECTOR:starts[0] * SECTOR + 6000]
    assert struct.unpack_from("<Q", copy, 2548)[0] == block + 5
    assert copy[:2548] + copy[2556:] == before[:2548] + before[2556:]
    assert (src / "boot/eltorito.img").read_bytes() == before  # the source is never written
    assert mbr_entries(img)[0][0] == 0x80


def test_checksum_algorithm_iso_is_accepted(quorvel, make_tree, tmp_path):
    src = make_tree(TREE)
    plain, _ = build_image(quorvel, [], [src], tmp_path, out="plain.iso",
                           env={"SOURCE_DATE_EPOCH": "1700000000", "TZ": "UTC"})
    with_list, _ = build_image(quorvel, ["-checksum_algorithm_iso", "md5,sha1,sha256,sha512"], [src], tmp_path,
                               out="list.iso", env={"SOURCE_DATE_EPOCH": "1700000000", "TZ": "UTC"})
    # The same image but for the version block (sector 18), which holds the command line.
    def without_version_block(data: bytes) -> bytes:
        return data[:18 * SECTOR] + data[19 * SECTOR:]
    assert without_version_block(plain.read_bytes()) == without_version_block(with_list.read_bytes())


BAD = [
    ("two owners of the system area", ["-G", "{efi}", "-isohybrid-gpt-basdat"],
     "Can't have partition tables with -generic-boot\n"),
    ("two MBR boot codes", ["-isohybrid-mbr", ISOHDPFX, "--grub2-mbr", ISOHDPFX, *BIOS],
     "Can't have -isohybrid-mbr with --grub2-mbr (one MBR boot code)\n"),
    ("partition number twice", ["-append_partition", "2", "0xef", "{efi}", "-append_partition", "2", "0x83", "{efi}"],
     "Appended partition 2 is given twice.\n"),
    ("partition number 1 in the MBR", ["-append_partition", "1", "0xef", "{efi}"],
     "Appended partition 1 is given twice: the MBR has the ISO 9660 data as partition 1.\n"),
    ("partition number 5", ["-append_partition", "5", "0xef", "{efi}"], "Appended partition number '5' invalid: use 1 to 4.\n"),
    ("type neither byte nor GUID", ["-append_partition", "2", "efi", "{efi}"],
     "Partition type 'efi' of appended partition 2 invalid: use a byte (0x00 to 0xff) or a GUID.\n"),
    ("GUID type without GPT", ["-append_partition", "2", ESP, "{efi}"],
     f"Appended partition 2 has the GUID type '{ESP}': that needs -appended_part_as_gpt.\n"),
    ("bad -iso_mbr_part_type", ["-iso_mbr_part_type", "0x1ff"],
     "Partition type '0x1ff' of -iso_mbr_part_type invalid: use a byte (0x00 to 0xff) or a GUID.\n"),
    ("missing file", ["-append_partition", "2", "0xef", "/nonexistent/esp.img"],
     "No such file or directory. Appended partition 2: cannot access '/nonexistent/esp.img'.\n"),
    ("directory", ["-append_partition", "2", "0xef", "{dir}"], "Appended partition 2: '{dir}' is a directory, not a file.\n"),
    ("empty file", ["-append_partition", "2", "0xef", "{empty}"], "Appended partition 2: '{empty}' is empty.\n"),
    ("interval without partition", [*BIOS, *EFI_APPENDED],
     "The El Torito boot image '--interval:appended_partition_2:all::' names appended partition 2, "
     "which -append_partition does not give.\n"),
    ("bad interval", ["-e", "--interval:appended_partition_7:all::"],
     "Unknown boot image interval '--interval:appended_partition_7:all::': "
     "use --interval:appended_partition_N:all:: with N from 1 to 4.\n"),
    ("unknown digest", ["-checksum_algorithm_iso", "md5,sha3"],
     "Unknown checksum algorithm 'sha3' in -checksum_algorithm_iso: use md5, sha1, sha256 or sha512.\n"),
    ("grub2 boot info on a small image", ["-b", "docs/readme.txt", "-no-emul-boot", "--grub2-boot-info"],
     "Boot image 'docs/readme.txt' is too small for --grub2-boot-info (8 bytes, 2556 needed).\n"),
    ("partition offset with UDF", ["-partition_offset", "16", "-udf"],
     "Can't have -partition_offset with -udf (the UDF descriptors take the sectors of partition 1's)\n"),
    ("partition offset with the EFI image of the tree in a GPT",
     ["-isohybrid-mbr", ISOHDPFX, *BIOS, *EFI_TREE, "-isohybrid-gpt-basdat", "-partition_offset", "16"],
     "Can't have -partition_offset with a GPT partition for the EFI boot image of the tree: partition 1 would end "
     "inside its file system (append the EFI boot image with -append_partition).\n"),
    ("partition offset with appended partition 1",
     ["-partition_offset", "16", "-append_partition", "1", ESP, "{efi}", "-appended_part_as_gpt"],
     "Appended partition 1 is given twice: with -partition_offset partition 1 holds the ISO 9660 file system.\n"),
    ("partition offset with -hfs", ["-partition_offset", "16", "-hfs"], "Can't have partition tables with -hfs\n"),
    ("partition offset other than 16", ["-partition_offset", "32"],
     "Partition offset '32' invalid: only 16 is supported.\n"),
    ("efi-boot-part without -e", ["-efi-boot-part", "--efi-boot-image", *BIOS],
     "-efi-boot-part --efi-boot-image needs an EFI boot image of the tree (-e FILE).\n"),
]


@pytest.mark.parametrize("args,message", [b[1:] for b in BAD], ids=[b[0] for b in BAD])
def test_refused_layouts(quorvel, make_tree, tmp_path, args, message):
    src = make_tree(TREE)
    (tmp_path / "adir").mkdir()
    (tmp_path / "empty.img").write_bytes(b"")
    (tmp_path / "esp.img").write_bytes(bytes(4096))
    names = {"efi": tmp_path / "esp.img", "dir": tmp_path / "adir", "empty": tmp_path / "empty.img"}
    args = [a.format(**names) for a in args]
    message = message.format(**names)
    _, proc = build_image(quorvel, args, [src], tmp_path, check=False, timeout=60)
    assert proc.returncode != 0
    assert message in proc.stderr_text
    assert not (tmp_path / "image.iso").exists() or (tmp_path / "image.iso").stat().st_size == 0


def test_append_partition_needs_three_words(quorvel, tmp_path):
    proc = subprocess.run([quorvel, "-o", tmp_path / "image.iso", "-append_partition", "2", "0xef"],
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode != 0
    assert proc.stderr.endswith("-append_partition needs three arguments: N TYPE FILE\n")
    assert not (tmp_path / "image.iso").exists()


# --------------------------------------------------------------------------
# Real firmware and the kernel


def hybrid_fixture(where: Path) -> tuple[Path, list[str]]:
    proc = subprocess.run([readers.qboot_dir() / "mkfixture", "hybrid", where],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    info = dict(line.split("=", 1) for line in proc.stdout.splitlines() if "=" in line)
    return where, shlex.split(info["args"])


def qboot(img: Path, firmware: str, expect: str, disk: bool) -> subprocess.CompletedProcess:
    # A bound, not a measure: OVMF under TCG on a loaded machine took over 60 s once.
    timeout = 60 if firmware == "bios" else 150
    cmd = [readers.qboot_dir() / "qboot", f"--{firmware}", "--timeout", str(timeout), "--expect", expect]
    if disk:
        cmd.append("--disk")
    return subprocess.run(cmd + [img], capture_output=True, text=True, timeout=timeout + 30)


@pytest.fixture(scope="module")
def gpt_boot_images(tmp_path_factory, quorvel):
    cache = {}

    def get(kind: str) -> Path:
        if kind in cache:
            return cache[kind]
        work = tmp_path_factory.mktemp(kind)
        tree, args = hybrid_fixture(work / "tree")
        args = ["-isohybrid-mbr", ISOHDPFX, *args]
        if kind == "basdat":
            args += ["-isohybrid-gpt-basdat"]
        else:  # the EFI image as an appended GPT partition, as Ubuntu builds it (with -partition_offset too)
            efi = work / "esp.img"
            efi.write_bytes((tree / "boot/efi.img").read_bytes())
            i = args.index("boot/efi.img")
            args[i] = "--interval:appended_partition_2:all::"
            args += ["-append_partition", "2", ESP, efi, "-appended_part_as_gpt"]
            if kind == "offset":
                args += ["-partition_offset", "16"]
        img, _ = build_image(quorvel, args, [tree], work)
        cache[kind] = img
        return img
    return get


BOOTS = [(kind, fw, disk) for kind in ("basdat", "appended", "offset") for fw in ("bios", "uefi") for disk in (True, False)]


@pytest.mark.qboot
@pytest.mark.parametrize("kind,firmware,disk", BOOTS,
                         ids=[f"{k}-{f}-{'disk' if d else 'cd'}" for k, f, d in BOOTS])
def test_gpt_images_boot(gpt_boot_images, kind, firmware, disk):
    img = gpt_boot_images(kind)
    assert_valid_gpt(img)
    marker = "QBOOT-OK noemul" if firmware == "bios" else "QBOOT-OK efi"
    proc = qboot(img, firmware, marker, disk)
    assert proc.returncode == 0, proc.stderr[-3000:]


@pytest.mark.kernel
def test_kernel_reads_the_disk(quorvel, make_tree, tmp_path, efi_file):
    src = make_tree(TREE)
    img, _ = build_image(quorvel, ["-isohybrid-mbr", ISOHDPFX, *BIOS, *EFI_APPENDED, "-R", "-J",
                                   "-append_partition", "2", ESP, efi_file, "-appended_part_as_gpt"],
                         [src], tmp_path)
    got = readers.read_kernel(img, dev="disk", variant="rockridge")
    assert sorted(k for k, e in got.tree.items() if e.type == "f") == sorted(
        ["boot/boot.cat", "boot/efi.img", "boot/loader.bin", "data/big.bin", "docs/readme.txt"])
    assert got.tree["data/big.bin"].md5 == readers.md5_file(src / "data/big.bin")


# --------------------------------------------------------------------------
# -partition_offset 16: partition 1 holds an ISO 9660 file system of its own

PART_SECTORS = 16  # partition 1 starts this many 2048-byte sectors in
DEEP = "deep/" + "/".join("abcdefghi") + "/leaf.txt"  # relocated for depth with -R (CL, PL, RE)
LONG = "docs/" + "n" * 200 + ".txt"  # a Rock Ridge name continued in a CE area, cut in Joliet
OFFSET_TREE = {**TREE, DEEP: "deep\n", LONG: "long\n", "boot/eltorito.img": 6000}
# Ubuntu's line gives its GUIDs as 32 hex digits in on-disc byte order.
UBUNTU_ESP = "28732ac11ff8d211ba4b00a0c93ec93b"
UBUNTU_BASIC = "a2a0d0ebe5b9334487c068b6b72699c7"
GRUB_BIOS = ["-c", "boot/boot.cat", "-b", "boot/eltorito.img", "-no-emul-boot", "-boot-load-size", "4",
             "-boot-info-table", "--grub2-boot-info"]
OFFSET_LINES = {
    "plain": ["-R", "-J", "-partition_offset", "16"],
    # isolinux's hybrid MBR with the EFI image appended as MBR partition 2
    "isohybrid": ["-R", "-J", "-isohybrid-mbr", ISOHDPFX, *BIOS, "-boot-info-table", *EFI_APPENDED,
                  "-append_partition", "2", "0xef", "{efi}", "-partition_offset", "16"],
    # Ubuntu's line (GRUB 2 for BIOS, the ESP appended into a GPT), with a
    # stand-in GRUB 2 boot code
    "ubuntu": ["-R", "-J", "--grub2-mbr", "{mbr}", "-partition_offset", "16", "--mbr-force-bootable",
               "-append_partition", "2", UBUNTU_ESP, "{efi}", "-appended_part_as_gpt",
               "-iso_mbr_part_type", UBUNTU_BASIC, *GRUB_BIOS, "-eltorito-alt-boot", "-e",
               "--interval:appended_partition_2:::", "-no-emul-boot"],
}


def iso_view(data: bytes, joliet: bool = False) -> tuple[bytes, dict[str, tuple[int, int, bool]]]:
    """The primary (or Joliet) descriptor of a view and {path: (extent, size, is_dir)} of its tree,
    read by hand from the view's first byte: the addresses a reader of this view follows."""
    at = 16
    while True:
        vd = data[at * SECTOR:(at + 1) * SECTOR]
        assert vd[1:6] == b"CD001", f"no descriptor set at sector {at}"
        if (vd[0] == 1 and not joliet) or (vd[0] == 2 and joliet):
            break
        assert vd[0] != 255, "descriptor not found"
        at += 1
    tree: dict[str, tuple[int, int, bool]] = {}

    def walk(extent: int, size: int, path: str):
        blob = data[extent * SECTOR:extent * SECTOR + size]
        p = 0
        while p < len(blob):
            length = blob[p]
            if length == 0:
                p = (p // SECTOR + 1) * SECTOR
                continue
            ext, dlen = struct.unpack_from("<I", blob, p + 2)[0], struct.unpack_from("<I", blob, p + 10)[0]
            flags, nlen = blob[p + 25], blob[p + 32]
            name = blob[p + 33:p + 33 + nlen]
            p += length
            if name in (b"\0", b"\1"):
                continue
            text = name.decode("utf-16-be") if joliet else name.decode("latin-1")
            key = f"{path}/{text}"
            if key in tree and not flags & 2:  # the pieces of a large file
                continue
            tree[key] = (ext, dlen, bool(flags & 2))
            if flags & 2:
                walk(ext, dlen, key)

    root = vd[156:156 + 34]
    walk(struct.unpack_from("<I", root, 2)[0], struct.unpack_from("<I", root, 10)[0], "")
    return vd, tree


def path_table_extents(data: bytes, vd: bytes) -> list[int]:
    size, l_at = struct.unpack_from("<I", vd, 132)[0], struct.unpack_from("<I", vd, 140)[0]
    m_at = struct.unpack_from(">I", vd, 148)[0]
    l_table, m_table = data[l_at * SECTOR:l_at * SECTOR + size], data[m_at * SECTOR:m_at * SECTOR + size]
    out, p = [], 0
    while p < size:
        n = l_table[p]
        assert struct.unpack_from(">I", m_table, p + 2)[0] == struct.unpack_from("<I", l_table, p + 2)[0]
        out.append(struct.unpack_from("<I", l_table, p + 2)[0])
        p += 8 + n + (n & 1)
    return out


@pytest.fixture
def offset_image(quorvel, tmp_path, efi_file):
    def make(kind: str) -> tuple[Path, Path, Path]:
        src = write_tree(tmp_path / kind / "src", OFFSET_TREE)
        mbr = tmp_path / "boot_hybrid.img"
        mbr.write_bytes(bytes(range(256)) * 2)
        args = [a.format(efi=efi_file, mbr=mbr) for a in OFFSET_LINES[kind]]
        img, _ = build_image(quorvel, args, [src], tmp_path / kind)
        part = tmp_path / kind / "partition1.iso"
        part.write_bytes(img.read_bytes()[PART_SECTORS * SECTOR:])  # the bytes of /dev/sdX1
        return src, img, part
    return make


@pytest.mark.parametrize("kind", list(OFFSET_LINES))
def test_partition_offset_file_system(offset_image, kind):
    src, img, part = offset_image(kind)
    data, pdata = img.read_bytes(), part.read_bytes()
    # Partition 1 starts at 512-byte block 64 in the MBR, or in the GPT.
    if kind == "ubuntu":
        assert_valid_gpt(img)
        parts = sgdisk_partitions(img)
        assert [(p[0], p[3]) for p in parts] == [(1, "0700"), (2, "EF00")]
        assert parts[0][1] == PART_SECTORS * 4 and parts[0][2] == parts[1][1] - 1
        assert mbr_entries(img)[0][:3] == (0x80, 0xEE, 1)
    else:
        first = mbr_entries(img)[0]
        assert first[2] == PART_SECTORS * 4
        assert re.search(rf"image\.iso1 +(\* +)?{PART_SECTORS * 4} ", fdisk_dos(img))
        parted = run([need("parted"), "-s", img, "unit", "s", "print"])
        assert re.search(rf"^ 1\s+{PART_SECTORS * 4}s\s", parted.stdout, re.M), parted.stdout + parted.stderr
    # The addresses: each file's data is shared (the same sectors, counted
    # from the partition), each directory is the partition's own copy.
    for joliet in (False, True):
        vd, whole = iso_view(data, joliet)
        pvd, view = iso_view(pdata, joliet)
        assert view.keys() == whole.keys()
        assert struct.unpack_from("<I", pvd, 80)[0] == struct.unpack_from("<I", vd, 80)[0] - PART_SECTORS
        for path, (extent, size, is_dir) in whole.items():
            if is_dir:
                assert view[path][0] != extent - PART_SECTORS, path
                assert pdata[view[path][0] * SECTOR:][:size] != data[extent * SECTOR:][:size] or joliet, path
            elif size:
                assert view[path] == (extent - PART_SECTORS, size, False), path
        dirs = sorted(e for e, _, d in view.values() if d)
        root = struct.unpack_from("<I", pvd, 156 + 2)[0]
        assert sorted(path_table_extents(pdata, pvd)) == sorted([root, *dirs])
    # No El Torito boot record in the partition: the catalog counts from the image's start.
    assert all(pdata[s * SECTOR] != 0 for s in range(16, 19))
    # Every reader sees the source tree in the image and in partition 1, and
    # in each view the same entries, the data at the same sectors.
    expected = expected_tree(src, variant="rockridge")
    expected["rr_moved"] = Entry(type="d")  # where the deep directory went, empty in Rock Ridge
    if kind != "plain":
        cat, _ = iso_blocks(img, src)
        expected["boot/boot.cat"] = Entry(type="f", size=2048, md5=hashlib.md5(cat).hexdigest())
        for loader in ("boot/loader.bin", "boot/eltorito.img"):
            expected[loader].md5 = None  # the BIOS boot image's copy carries its information table
    assert_all_readers_agree(img, expected, "rockridge")
    assert_all_readers_agree(part, expected, "rockridge")
    for variant in ("rockridge", "joliet"):
        whole, view = readers.read_all(img, variant), readers.read_all(part, variant)
        assert whole.keys() == view.keys()
        for label in whole:
            assert {p: shifted(e) for p, e in whole[label].items()} == {p: shifted(e, 0) for p, e in
                                                                        view[label].items()}, (variant, label)


def shifted(entry: Entry, by: int = PART_SECTORS) -> Entry:
    """entry as a view that starts `by` sectors further in shows it: the
    data's extent counted from there; a directory's extent left out (each
    view has its own copy)."""
    extent = None if entry.type == "d" or entry.extent is None else entry.extent - by
    return dataclasses.replace(entry, extent=extent)


@pytest.mark.kernel
def test_kernel_mounts_partition_one(offset_image):
    # kmount attaches one image as the disk and mounts it whole: partition 1
    # is given as its own bytes, what the kernel reads through /dev/sdX1.
    src, img, part = offset_image("ubuntu")

    def listing(path, variant):
        opts = {"rockridge": "nojoliet,check=strict", "joliet": "norock,check=strict"}[variant]
        got = readers.read_kernel(path, opts=opts, dev="disk", variant=variant)
        assert not readers.kernel_complaints(got.kernel_lines), got.kernel_lines
        return {k: (e.type, e.size, e.md5, e.mode, e.nlink, e.mtime) for k, e in got.tree.items()}

    view = listing(part, "rockridge")
    # The full tree, each file's data as in the source (the BIOS boot image's
    # copy carries its information table, the catalog is made).
    files = {k: e[2] for k, e in view.items() if e[0] == "f" and k not in ("boot/boot.cat", "boot/eltorito.img")}
    want = {k: e.md5 for k, e in expected_tree(src, variant="rockridge").items() if e.type == "f"}
    del want["boot/eltorito.img"]
    assert files == want
    # The partition's Rock Ridge and Joliet views are the image's.
    assert view == listing(img, "rockridge")
    assert listing(part, "joliet") == listing(img, "joliet")
