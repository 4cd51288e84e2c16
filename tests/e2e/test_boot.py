"""Bootable images: El Torito, UEFI, USB (hybrid MBR), Sun label, generic area.

The boot tests start real firmware through ../shared/tools/qboot (SeaBIOS
and OVMF in qemu) on trees its mkfixture makes; they are skipped with a
note when qboot is absent and fail under CI=true. The other tests read the
image bytes and the file trees back with the independent readers, and check
that no source file is ever changed.
"""

from __future__ import annotations

import hashlib
import os
import shlex
import struct
import subprocess
from pathlib import Path

import pytest

import readers
from fixtures import Fifo, Symlink, pattern_bytes, write_tree
from readers import SECTOR, Entry, assert_all_readers_agree, build_image, expected_tree

FLOPPY_1440 = 1474560


# --------------------------------------------------------------------------
# Image bytes


def sector(img: Path, n: int, count: int = 1) -> bytes:
    with open(img, "rb") as f:
        f.seek(n * SECTOR)
        return f.read(count * SECTOR)


def catalog_of(img: Path) -> tuple[int, bytes]:
    """(sector, bytes) of the boot catalog the boot record at sector 17 names."""
    record = sector(img, 17)
    assert record[:7] == b"\0CD001\1" and record[7:30] == b"EL TORITO SPECIFICATION"
    where = struct.unpack_from("<I", record, 71)[0]
    return where, sector(img, where)


def catalog_entries(cat: bytes) -> list[bytes]:
    out = []
    for off in range(32, 2048, 32):
        if cat[off:off + 32] == bytes(32):
            break
        out.append(cat[off:off + 32])
    return out


def load_rba(entry: bytes) -> int:
    return struct.unpack_from("<I", entry, 8)[0]


def snapshot(root: Path) -> dict[str, tuple]:
    """Every file under root with its content digest, mode and mtime."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            p = Path(dirpath) / name
            st = os.lstat(p)
            digest = None
            if p.is_file() and not p.is_symlink():
                digest = hashlib.md5(p.read_bytes()).hexdigest()
            out[str(p.relative_to(root))] = (digest, st.st_mode, st.st_mtime_ns)
    return out


def info_table_checksum(data: bytes) -> int:
    data = data + bytes(-len(data) % 4)
    return sum(struct.unpack_from(f"<{(len(data) - 64) // 4}I", data, 64)) & 0xFFFFFFFF


# --------------------------------------------------------------------------
# Real firmware


def mkfixture(kind: str, where: Path) -> tuple[Path, list[str], str]:
    proc = subprocess.run([readers.qboot_dir() / "mkfixture", kind, where],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    info = dict(line.split("=", 1) for line in proc.stdout.splitlines() if "=" in line)
    return where, shlex.split(info["args"]), info["marker"]


def qboot(img: Path, firmware: str, expect: str, disk: bool = False,
          fail: str | None = None) -> subprocess.CompletedProcess:
    timeout = 30 if firmware == "bios" else 60
    cmd = [readers.qboot_dir() / "qboot", f"--{firmware}", "--timeout", str(timeout),
           "--expect", expect]
    if disk:
        cmd.append("--disk")
    if fail is not None:
        cmd += ["--fail", fail]
    return subprocess.run(cmd + [img], capture_output=True, text=True, timeout=timeout + 30)


@pytest.fixture(scope="module")
def fixture_images(tmp_path_factory, quorvel):
    """Builds each fixture's image once: {name: (image, tree, before, after)}."""
    cache = {}

    def get(name: str):
        if name in cache:
            return cache[name]
        work = tmp_path_factory.mktemp(name)
        kind = "hybrid" if name == "usb" else name
        tree, args, _ = mkfixture(kind, work / "tree")
        if name == "usb":
            args = ["-isohybrid-mbr", "/usr/lib/ISOLINUX/isohdpfx.bin"] + args
        loader = tree / "isolinux" / "isolinux.bin"
        if loader.exists():
            loader.chmod(0o444)  # a read-only source must do as well
        before = snapshot(tree)
        img, _ = build_image(quorvel, args, [tree], work)
        cache[name] = (img, tree, before, snapshot(tree))
        return cache[name]
    return get


BOOTS = [
    ("noemul", "bios", False, "QBOOT-OK noemul"),
    ("floppy", "bios", False, "QBOOT-OK floppy"),
    ("harddisk", "bios", False, "QBOOT-OK harddisk"),
    ("efi", "uefi", False, "QBOOT-OK efi"),
    ("hybrid", "bios", False, "QBOOT-OK noemul"),
    ("hybrid", "uefi", False, "QBOOT-OK efi"),
    ("usb", "bios", True, "QBOOT-OK noemul"),
    ("usb", "uefi", True, "QBOOT-OK efi"),
]


@pytest.mark.qboot
@pytest.mark.parametrize("name,firmware,disk,marker", BOOTS,
                         ids=[f"{b[0]}-{b[1]}" for b in BOOTS])
def test_fixture_boots(fixture_images, name, firmware, disk, marker):
    img, _, before, after = fixture_images(name)
    assert after == before, "a source file changed"
    proc = qboot(img, firmware, marker, disk=disk)
    assert proc.returncode == 0, proc.stderr[-3000:]


@pytest.mark.qboot
def test_fixture_catalogs(fixture_images):
    # Hard disk: system type of the image's one partition, one sector loaded.
    img, tree, _, _ = fixture_images("harddisk")
    _, cat = catalog_of(img)
    (entry,) = catalog_entries(cat)
    assert (entry[0], entry[1], entry[4], struct.unpack_from("<H", entry, 6)[0]) == (0x88, 4, 0x04, 1)
    hd = (tree / "boot" / "hd.img").read_bytes()
    assert sector(img, load_rba(entry), len(hd) // SECTOR) == hd

    # Two platforms: the UEFI entry is a section of its own, the last one.
    img, tree, _, _ = fixture_images("hybrid")
    _, cat = catalog_of(img)
    default, header, efi = catalog_entries(cat)
    assert cat[1] == 0 and default[0] == 0x88 and default[1] == 0
    assert header[:4] == b"\x91\xef\x01\x00"
    efi_bytes = (tree / "boot" / "efi.img").read_bytes()
    assert (efi[0], efi[1], struct.unpack_from("<H", efi, 6)[0]) == (0x88, 0, len(efi_bytes) // 512)
    assert sector(img, load_rba(efi), len(efi_bytes) // SECTOR) == efi_bytes

    # USB: the template's code, the loader's block, a partition over the
    # image and one of type 0xEF over exactly the EFI system image.
    img, tree, _, _ = fixture_images("usb")
    mbr = sector(img, 0)[:512]
    template = Path("/usr/lib/ISOLINUX/isohdpfx.bin").read_bytes()
    assert mbr[:432] == template[:432] and mbr[510:512] == b"\x55\xaa"
    _, cat = catalog_of(img)
    default, _, efi = catalog_entries(cat)
    assert struct.unpack_from("<Q", mbr, 432)[0] == load_rba(default) * 4
    whole, esp = mbr[446:462], mbr[462:478]
    assert whole[0] == 0x80 and struct.unpack_from("<II", whole, 8) == (0, img.stat().st_size // 512)
    start, count = struct.unpack_from("<II", esp, 8)
    assert esp[4] == 0xEF and start == load_rba(efi) * 4
    efi_bytes = (tree / "boot" / "efi.img").read_bytes()
    with open(img, "rb") as f:
        f.seek(start * 512)
        assert f.read(count * 512) == efi_bytes
    assert mbr[478:510] == bytes(32)


@pytest.mark.qboot
def test_isolinux_checks_the_info_table(fixture_images, tmp_path):
    img, tree, _, _ = fixture_images("noemul")
    _, cat = catalog_of(img)
    (entry,) = catalog_entries(cat)
    source = (tree / "isolinux" / "isolinux.bin").read_bytes()
    copy = sector(img, load_rba(entry), (len(source) + SECTOR - 1) // SECTOR)[:len(source)]
    # The image's copy carries the table; everything else is the source.
    assert copy[:8] == source[:8] and copy[64:] == source[64:]
    pvd, start, length, checksum = struct.unpack_from("<4I", copy, 8)
    assert (pvd, start, length, checksum) == (16, load_rba(entry), len(source),
                                              info_table_checksum(source))
    assert copy[24:64] == bytes(40)
    # A wrong checksum stops isolinux: the check is real.
    broken = tmp_path / "broken.iso"
    data = bytearray(img.read_bytes())
    struct.pack_into("<I", data, load_rba(entry) * SECTOR + 20, checksum ^ 1)
    broken.write_bytes(data)
    proc = qboot(broken, "bios", "Image checksum error", fail="")
    assert proc.returncode == 0, proc.stderr[-3000:]


# --------------------------------------------------------------------------
# Without firmware: bytes, readers, sources


TREE = {
    "boot/floppy.img": FLOPPY_1440,
    "boot/loader.bin": 5000,
    "docs/readme.txt": "read me\n",
}


@pytest.mark.kernel
def test_readers_list_catalog_and_boot_files(quorvel, make_tree, tmp_path):
    src = make_tree(TREE)
    before = snapshot(src)
    img, proc = build_image(quorvel, [
        "-b", "boot/floppy.img", "-c", "boot/boot.cat",
        "-eltorito-alt-boot", "-b", "boot/loader.bin", "-no-emul-boot", "-boot-load-seg", "0x7c0",
        # No -no-boot in a section here: pycdlib refuses a section entry whose
        # boot indicator is 0 ("section header specified 1 entries, only saw 0").
        "-eltorito-alt-boot", "-e", "boot/loader.bin", "-no-emul-boot"], [src], tmp_path)
    assert snapshot(src) == before
    assert "Size of boot image is 2880 sectors -> Emulating a 1440 kB floppy\n" in proc.stderr_text
    assert "Size of boot image is 12 sectors -> No emulation\n" in proc.stderr_text

    where, cat = catalog_of(img)
    floppy, x86_header, loader, efi_header, efi = catalog_entries(cat)
    assert cat[:4] == b"\x01\x00\x00\x00" and sum(struct.unpack("<16H", cat[:32])) % 65536 == 0
    assert (floppy[0], floppy[1], struct.unpack_from("<H", floppy, 6)[0]) == (0x88, 2, 1)
    assert (loader[0], loader[1], struct.unpack_from("<HxxH", loader, 2)) == (0x88, 0, (0x7c0, 12))
    assert x86_header[:4] == b"\x90\x00\x01\x00" and efi_header[:4] == b"\x91\xef\x01\x00"
    assert (efi[0], load_rba(efi)) == (0x88, load_rba(loader))
    assert sector(img, load_rba(floppy), FLOPPY_1440 // SECTOR) == (src / "boot/floppy.img").read_bytes()

    expected = expected_tree(src, readers.iso_names(), variant="boot")
    expected["BOOT/BOOT.CAT"] = Entry(type="f", size=2048, md5=hashlib.md5(cat).hexdigest())
    trees = assert_all_readers_agree(img, expected, "boot", kernel=True)
    for tree in trees.values():
        got = tree["BOOT/BOOT.CAT"]
        assert got.extent in (None, where)
    # 7-Zip's own El Torito view reads each image through its catalog entry:
    # the load count of 512-byte units from the entry's start sector.
    loader_loaded = (src / "boot/loader.bin").read_bytes().ljust(12 * 512, b"\0")
    shown = readers.read_7z(img, "boot", boot_images=True)
    assert {k: (e.size, e.md5) for k, e in shown.items() if e.type == "f"} == {
        "[BOOT]/1-Boot-1.44M.img": (FLOPPY_1440, readers.md5_file(src / "boot/floppy.img")),
        "[BOOT]/2-Boot-NoEmul.img": (len(loader_loaded), hashlib.md5(loader_loaded).hexdigest()),
        "[BOOT]/3-Boot-NoEmul.img": (len(loader_loaded), hashlib.md5(loader_loaded).hexdigest()),
    }


def test_info_table_goes_into_the_image_copy_only(quorvel, make_tree, tmp_path):
    src = make_tree({"loader.bin": 5001})
    path = src / "loader.bin"
    path.chmod(0o444)
    before = snapshot(src)
    img, _ = build_image(quorvel, ["-b", "loader.bin", "-no-emul-boot", "-boot-info-table"],
                         [src], tmp_path)
    assert snapshot(src) == before
    _, cat = catalog_of(img)
    (entry,) = catalog_entries(cat)
    source = path.read_bytes()
    copy = sector(img, load_rba(entry), 3)
    assert struct.unpack_from("<4I", copy, 8) == (16, load_rba(entry), 5001,
                                                 info_table_checksum(source))
    assert copy[:8] + copy[24:64] + copy[64:5001] == source[:8] + bytes(40) + source[64:]
    assert copy[5001:] == bytes(3 * SECTOR - 5001)


def test_generic_boot_area(quorvel, make_tree, tmp_path):
    src = make_tree({"readme.txt": "hi\n"})
    area = tmp_path / "area.bin"
    area.write_bytes(pattern_bytes(10000, "generic"))
    img, _ = build_image(quorvel, ["-G", area], [src], tmp_path)
    head = sector(img, 0, 16)
    assert head[:10000] == area.read_bytes() and head[10000:] == bytes(16 * SECTOR - 10000)
    assert sector(img, 16)[:6] == b"\x01CD001"
    assert "README.TXT" in readers.read_iso_info(img, "iso9660")


def test_sun_label_with_boot_partition(quorvel, make_tree, tmp_path):
    src = make_tree({"readme.txt": "hi\n"})
    part = tmp_path / "sparc.img"
    part.write_bytes(pattern_bytes(100000, "sparc"))
    area = tmp_path / "area.bin"
    area.write_bytes(pattern_bytes(4096, "generic"))
    img, proc = build_image(quorvel, ["-B", part, "-G", area, "-sparc-label", "QUORVEL TEST"],
                            [src], tmp_path)
    data = img.read_bytes()
    label = data[:512]
    assert label.startswith(b"QUORVEL TEST\0")
    words = struct.unpack(">256H", label)
    x = 0
    for w in words:
        x ^= w
    assert x == 0 and words[254] == 0xDABE
    assert data[512:4096] == area.read_bytes()[512:]
    # Partition 0 is the file system up to its cylinder; partition 1 the image.
    start0, blocks0, start1, blocks1 = struct.unpack_from(">IIII", label, 444)
    assert (start0, start1, blocks1) == (0, blocks0 // 640, 640)
    boot_at = blocks0 // 4 * SECTOR
    assert data[boot_at:boot_at + 100000] == part.read_bytes()
    assert data[boot_at + 100000:boot_at + 160 * SECTOR] == bytes(160 * SECTOR - 100000)
    assert len(data) % (16 * SECTOR) == 0 and len(data) - boot_at - 160 * SECTOR in range(16 * SECTOR, 32 * SECTOR)
    assert f"Total extents including sparc boot = {(boot_at // SECTOR) + 160}\n" in proc.stderr_text
    assert "README.TXT" in readers.read_iso_info(img, "iso9660")


# --------------------------------------------------------------------------
# Bad input: a clear message, a non-zero status, no source file changed


def mbr_image(partitions: int) -> bytes:
    data = bytearray(FLOPPY_1440)
    for i in range(partitions):
        e = 446 + 16 * i
        data[e:e + 8] = bytes([0x80, 1, 1, 0, 0x04, 15, 63, 15])
    data[510:512] = b"\x55\xaa"
    return bytes(data)


BAD = [
    ("missing boot file", ["-b", "nope.img"], "Uh oh, I cant find the boot image 'nope.img' !"),
    ("directory", ["-b", "boot"], "Boot image 'boot' is not a regular file."),
    ("outside the tree", ["-b", "../outside.img"], "Uh oh, I cant find the boot image '../outside.img' !"),
    ("no emulation fits", ["-b", "boot/odd.img"], "is not the an allowable size."),
    ("MBR without partitions", ["-hard-disk-boot", "-b", "boot/hd0.img"], "has no partitions."),
    ("MBR with two partitions", ["-hard-disk-boot", "-b", "boot/hd2.img"], "has multiple partitions."),
    ("catalog directory missing", ["-b", "boot/floppy.img", "-c", "nodir/boot.cat"],
     "Uh oh, I cant find the boot catalog directory 'nodir'!"),
    ("64 entries", ["-b", "boot/floppy.img"] + ["-eltorito-alt-boot", "-b", "boot/floppy.img"] * 63,
     "Too many El Torito boot entries"),
    ("load size 0", ["-b", "boot/floppy.img", "-boot-load-size", "0"], "Boot image load size invalid."),
    ("load size 65536", ["-b", "boot/floppy.img", "-boot-load-size", "65536"],
     "Boot image load size invalid."),
    ("unreadable -G", ["-G", "/nonexistent/area.bin"], "Cannot open '/nonexistent/area.bin'."),
    ("vanished -B", ["-B", "/nonexistent/sparc.img"], "Cannot access '/nonexistent/sparc.img'."),
    ("short MBR template", ["-isohybrid-mbr", "{short}", "-b", "boot/floppy.img"], "is too short: 100 bytes"),
    ("catalog without image", ["-c", "boot/boot.cat"], "No boot image specified."),
    ("group without image", ["-b", "boot/floppy.img", "-eltorito-alt-boot", "-no-emul-boot"],
     "El Torito boot entry 2 has no boot image"),
    ("FIFO boot file", ["-b", "boot/fifo"], ": Boot image '{src}/boot/fifo' is not a regular file.\n"),
    ("symlink boot file", ["-R", "-b", "boot/link.img"], ": Boot image 'boot/link.img' is not a regular file.\n"),
    ("info table on a tiny file", ["-b", "boot/tiny.bin", "-no-emul-boot", "-boot-info-table"],
     "too small for a boot information table"),
    ("hybrid MBR without BIOS image", ["-isohybrid-mbr", "{template}", "-e", "boot/floppy.img"],
     "-isohybrid-mbr needs an El Torito boot image for PC BIOS"),
]


@pytest.mark.parametrize("args,message", [b[1:] for b in BAD], ids=[b[0] for b in BAD])
def test_bad_boot_input(quorvel, tmp_path, args, message):
    src = write_tree(tmp_path / "src", {
        "boot/floppy.img": FLOPPY_1440,
        "boot/odd.img": 1000000,
        "boot/hd0.img": mbr_image(0),
        "boot/hd2.img": mbr_image(2),
        "boot/tiny.bin": 40,
        "boot/fifo": Fifo(),
        "boot/link.img": Symlink("floppy.img"),
    })
    (tmp_path / "outside.img").write_bytes(bytes(FLOPPY_1440))
    short = tmp_path / "short.bin"
    short.write_bytes(bytes(100))
    template = tmp_path / "template.bin"
    template.write_bytes(bytes(432))
    args = [a.format(short=short, template=template) for a in args]
    before = snapshot(tmp_path)
    _, proc = build_image(quorvel, args, [src], tmp_path, check=False, timeout=60)
    assert proc.returncode != 0
    assert message.format(src=src) in proc.stderr_text, proc.stderr_text
    after = snapshot(tmp_path)
    after.pop("image.iso", None)
    assert after == before
