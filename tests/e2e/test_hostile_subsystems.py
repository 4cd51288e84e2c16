"""Hostile and unlucky input to the later subsystems: a boot file patched
with its information table among files of equal content (-optimize), UDF
names of multi-byte UTF-8, IFO files whose sector numbers run beyond any
disc, boot inputs of the wrong kind, and name clashes in a UDF-only image.
Each row checks the exit status, the message and, when an image is made,
what the kernel and two other readers show.
"""

from __future__ import annotations

import hashlib
import os
import re
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

import readers
from fixtures import write_terse_tree as make

FIXTURE = Path(os.environ.get("DVDFIXTURE", readers.REPO.parent / "shared" / "tools" / "dvdfixture"))


def run(quorvel, args, cwd, stdout=subprocess.PIPE):
    return subprocess.run([str(quorvel), *map(str, args)], cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=600)


def message_of(proc) -> str:
    return re.sub(r"^\S*quorvel:", "quorvel:", proc.stderr.decode(errors="replace"), flags=re.M)


def md5(data: bytes) -> str:
    return hashlib.md5(data).hexdigest()


def view(img: Path, reader: str, variant: str) -> readers.Tree:
    v = readers.VARIANTS[variant]
    if reader == "kernel":
        result = readers.read_kernel(img, v.kernel_opts, fs=v.kernel_fs, variant=variant)
        # The udf driver reports each mount; that is no complaint.
        assert readers.kernel_complaints(result.kernel_lines, ("UDF-fs: INFO Mounting volume",)) == [], result.stderr
        return result.tree
    if reader == "7zz":
        return readers.read_7z(img, variant)
    return readers.read_pycdlib(img, variant)


# -- 1. a boot file patched with its information table is never shared -------

BOOT = bytes(range(256)) * 8 + b"boot tail"  # 2057 bytes: two sectors, the table in bytes 8-63
OTHER = b"other\n"


BOOT_ROWS = [
    # id, the copy of the boot file's bytes, a hard link to the boot file,
    # options. With -cache-inodes a hard link is the boot file itself and
    # shows its patched copy; without, it is a file of its own and shows the
    # source's bytes.
    ("copy-sorts-after", "other/copy.bin", False, []),
    ("copy-sorts-first", "a/copy.bin", False, []),
    ("copy-and-hard-link", "other/copy.bin", True, []),
    ("copy-and-hard-link-cached", "other/copy.bin", True, ["-cache-inodes"]),
]


@pytest.mark.kernel
@pytest.mark.parametrize("name,copy_name,hard_link,options", BOOT_ROWS, ids=[r[0] for r in BOOT_ROWS])
def test_patched_boot_file_shares_no_data(quorvel, tmp_path, name, copy_name, hard_link, options):
    src = make(tmp_path / "t", {"isolinux/boot.bin": BOOT, copy_name: BOOT, "other/plain.txt": OTHER})
    if hard_link:
        os.link(src / "isolinux/boot.bin", src / "isolinux/link.bin")
    proc = run(quorvel, ["-quiet", *options, "-R", "-J", "-udf", "-optimize", "-b", "isolinux/boot.bin", "-c",
                         "isolinux/boot.cat", "-no-emul-boot", "-boot-load-size", "4", "-boot-info-table",
                         "-o", "o.iso", "t"], tmp_path)
    assert proc.returncode == 0, message_of(proc)
    img = tmp_path / "o.iso"
    extents = {p: e.extent for p, e in readers.read_pycdlib(img, "rockridge").items() if e.type == "f"}
    boot_extent = extents["isolinux/boot.bin"]
    # The image's copy of the boot file: the source with the table in bytes
    # 8-63 (primary descriptor 16, its own sector, its length, a checksum).
    data = img.read_bytes()
    patched = data[boot_extent * 2048:boot_extent * 2048 + len(BOOT)]
    assert patched[:8] == BOOT[:8] and patched[64:] == BOOT[64:]
    assert struct.unpack_from("<III", patched, 8) == (16, boot_extent, len(BOOT))
    assert extents[copy_name] != boot_extent, extents
    cached = "-cache-inodes" in options
    if hard_link:
        assert (extents["isolinux/link.bin"] == boot_extent) == cached, extents
    # Every name reads back as its source, the boot file (and its hard link)
    # as the patched copy.
    expected = {"isolinux/boot.bin": md5(patched), copy_name: md5(BOOT), "other/plain.txt": md5(OTHER)}
    if hard_link:
        expected["isolinux/link.bin"] = md5(patched if cached else BOOT)
    for reader, variant in [("kernel", "rockridge"), ("kernel", "joliet"), ("kernel", "udf"),
                            ("pycdlib", "joliet"), ("7zz", "udf")]:
        shown = {p: e.md5 for p, e in view(img, reader, variant).items()
                 if e.type == "f" and not p.endswith("boot.cat")}
        assert shown == expected, f"{reader} ({variant}): {shown}"


# -- 2. UDF names of multi-byte UTF-8 ----------------------------------------

UTF8_TREE = {
    "\u00c4rger.txt": b"latin\n",
    "\u00e9": b"e acute\n",
    "\u03a9\u03bc\u03ad\u03b3\u03b1.txt": b"greek\n",
    "\u65e5\u672c\u8a9e.txt": b"cjk\n",
    "x\U0001f600": b"emoji\n",
    "d-\u4e2d\u6587/\u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf.txt": b"nested\n",
    "\u03b1" * 110: b"long greek\n",
}
GREEK_110 = "\u03b1" * 110

UTF8_ROWS = [
    # id, options, the names shown otherwise: the emoji as "_" (as Joliet
    # shows it), names cut at whole characters by the Joliet rules (with
    # -udf alone the limit is 255 characters).
    ("udf-only", ["-udf"], {"x\U0001f600": "x_"}),
    ("udf-and-joliet", ["-udf", "-J"], {"x\U0001f600": "x_", GREEK_110: GREEK_110[:64]}),
    ("udf-and-joliet-long", ["-udf", "-J", "-joliet-long"], {"x\U0001f600": "x_", GREEK_110: GREEK_110[:103]}),
]


@pytest.mark.kernel
@pytest.mark.parametrize("name,options,shown_as", UTF8_ROWS, ids=[r[0] for r in UTF8_ROWS])
def test_udf_names_hold_exactly_the_characters(quorvel, tmp_path, name, options, shown_as):
    src = tmp_path / "src"
    for rel, data in UTF8_TREE.items():
        p = src / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)
    proc = run(quorvel, ["-quiet", *options, "-input-charset", "utf-8", "-o", "o.iso", "src"], tmp_path)
    assert proc.returncode == 0, message_of(proc)
    expected = {"d-\u4e2d\u6587": "d"}
    for rel, data in UTF8_TREE.items():
        expected[shown_as.get(rel, rel)] = md5(data)
    for reader in ("kernel", "7zz", "pycdlib"):
        shown = {p: (e.md5 if e.type == "f" else e.type) for p, e in view(tmp_path / "o.iso", reader, "udf").items()}
        assert shown == expected, f"{reader}: {sorted(shown)}"


def test_udf_identifiers_are_sized_by_characters(quorvel, tmp_path):
    """The bytes on disc: the identifier length counts the characters
    ("é" is 08 e9, "x😀" 08 78 5f, "日" 10 65 e5), not the UTF-8 bytes."""
    make(tmp_path / "src", {"\u00e9": b"1\n", "x\U0001f600": b"2\n", "\u65e5": b"3\n"})
    proc = run(quorvel, ["-quiet", "-udf", "-input-charset", "utf-8", "-o", "o.iso", "src"], tmp_path)
    assert proc.returncode == 0, message_of(proc)
    data = (tmp_path / "o.iso").read_bytes()
    for identifier in (b"\x08\xe9", b"\x08x_", b"\x10\x65\xe5"):
        # A file identifier descriptor: the identifier length byte, then the
        # identifier, then (after the ICB and implementation use) padding.
        assert re.search(re.escape(bytes([len(identifier)])) + rb".{16}\x00\x00" + re.escape(identifier), data,
                         re.S), identifier


# -- 3. IFO files that place a title set beyond any disc ---------------------


def dvd_tree(tmp_path: Path) -> Path:
    path = FIXTURE / "mkdvd"
    if not path.exists():
        pytest.fail(f"{path} is missing: the DVD-Video rows need dvdfixture (run its setup)")
    tree = tmp_path / "dvd"
    proc = subprocess.run([str(path), str(tree)], capture_output=True, text=True, timeout=600)
    assert proc.returncode == 0, proc.stderr
    (tree / "AUDIO_TS").rmdir()
    return tree


def set_last_title_set_start(tree: Path, value: int):
    ifo = tree / "VIDEO_TS" / "VIDEO_TS.IFO"
    data = bytearray(ifo.read_bytes())
    table = struct.unpack_from(">I", data, 196)[0] * 2048
    titles = struct.unpack_from(">H", data, table)[0]
    struct.pack_into(">I", data, table + 16 + 12 * (titles - 1), value)
    ifo.write_bytes(bytes(data))


def set_title_set_last_sector(tree: Path, value: int):
    ifo = tree / "VIDEO_TS" / "VTS_02_0.IFO"
    data = bytearray(ifo.read_bytes())
    struct.pack_into(">I", data, 12, value)
    ifo.write_bytes(bytes(data))


IFO_ROWS = [
    # id, damage, the warning before "Unable to make a DVD-Video image."
    ("valid", None, None),
    ("title-set-start-ffffffff", lambda t: set_last_title_set_start(t, 0xFFFFFFFF),
     "The IFO files place the end of title set 2 at sector 4294967296, beyond the 4173824 sectors of a DVD\n"),
    ("title-set-last-sector-7ffffff0", lambda t: set_title_set_last_sector(t, 0x7FFFFFF0),
     "The IFO files place the end of title set 2 at sector "),
]


@pytest.mark.kernel
@pytest.mark.parametrize("name,damage,warning", IFO_ROWS, ids=[r[0] for r in IFO_ROWS])
def test_ifo_sector_numbers_stay_within_the_disc(quorvel, tmp_path, name, damage, warning):
    tree = dvd_tree(tmp_path)
    if damage is not None:
        damage(tree)
    tree_bytes = sum(p.stat().st_size for p in tree.rglob("*") if p.is_file())
    size = run(quorvel, ["-quiet", "-dvd-video", "-print-size", tree], tmp_path)
    assert size.returncode == 0, message_of(size)
    assert re.fullmatch(rb"\d+\n", size.stdout), size.stdout
    proc = run(quorvel, ["-quiet", "-dvd-video", "-o", "o.iso", tree], tmp_path)
    assert proc.returncode == 0, message_of(proc)
    err = message_of(proc)
    img = tmp_path / "o.iso"
    # The size foretold is the size written.
    assert int(size.stdout) * 2048 == img.stat().st_size
    if warning is None:
        assert "Unable to make a DVD-Video image" not in err, err
    else:
        assert f"quorvel: {warning}" in err and err.endswith("quorvel: Unable to make a DVD-Video image.\n"), err
        assert message_of(size) == err
        # No gaps: the image holds the tree and its file system only.
        assert img.stat().st_size < tree_bytes + 1024 * 2048
    expected = {"VIDEO_TS": "d"}
    for p in sorted((tree / "VIDEO_TS").iterdir()):
        expected[f"VIDEO_TS/{p.name}"] = md5(p.read_bytes())
    for reader in ("kernel", "7zz", "pycdlib"):
        shown = {p: (e.md5 if e.type == "f" else e.type) for p, e in view(img, reader, "udf").items()}
        assert shown == expected, f"{reader}: {shown}"


def test_image_beyond_the_last_sector_number_is_refused(quorvel, tmp_path):
    """A session starting near the end of the sector numbers: the counter
    would wrap round; the run stops before anything is written."""
    make(tmp_path / "src", {"f": b"f\n"})
    for extra in (["-print-size"], ["-o", "o.iso"]):
        proc = run(quorvel, ["-quiet", "-C", "0,4294967280", *extra, "src"], tmp_path)
        assert proc.returncode == 255
        assert message_of(proc).endswith("quorvel: The image of 16 sectors does not fit after the session start "
                                         "4294967280: sector numbers end at 4294967295\n")
        assert proc.stdout == b""
    assert not (tmp_path / "o.iso").exists() or (tmp_path / "o.iso").stat().st_size == 0


# -- smaller: boot inputs of the wrong kind, UDF-only name clashes -----------

REFUSED = [
    # id, tree, options, status, message
    ("no-emulation-empty-boot-file", {"boot/empty.bin": b""},
     ["-b", "boot/empty.bin", "-c", "boot/boot.cat", "-no-emul-boot"], 255,
     "quorvel: Boot image 'boot/empty.bin' is empty: a no-emulation entry would load nothing.\n"),
    ("no-emulation-empty-boot-file-load-size", {"boot/empty.bin": b""},
     ["-b", "boot/empty.bin", "-c", "boot/boot.cat", "-no-emul-boot", "-boot-load-size", "4"], 255,
     "quorvel: Boot image 'boot/empty.bin' is empty: a no-emulation entry would load nothing.\n"),
    ("isohybrid-mbr-directory", {"boot/isolinux.bin": bytes(2048)},
     ["-isohybrid-mbr", "adir", "-b", "boot/isolinux.bin", "-c", "boot/boot.cat", "-no-emul-boot"], 255,
     "quorvel: MBR template 'adir' is not a regular file.\n"),
    ("generic-boot-directory", {"f": b"f\n"}, ["-G", "adir"], 255,
     "quorvel: Generic boot file 'adir' is not a regular file.\n"),
    ("udf-only-clash", {"a*": b"1\n", "a?": b"2\n"}, ["-udf"], 255,
     r"Error: src/a[*?] and src/a[*?] have the same UDF name\n.*UDF tree sort failed.\n"),
    ("joliet-clash", {"a*": b"1\n", "a?": b"2\n"}, ["-udf", "-J"], 255,
     r"Error: src/a[*?] and src/a[*?] have the same Joliet name\n.*Joliet tree sort failed.\n"),
]


@pytest.mark.parametrize("name,tree,options,status,message", REFUSED, ids=[r[0] for r in REFUSED])
def test_wrong_inputs_are_refused_by_name(quorvel, tmp_path, name, tree, options, status, message):
    make(tmp_path / "src", tree)
    (tmp_path / "adir").mkdir()
    proc = run(quorvel, ["-quiet", *options, "-o", "o.iso", "src"], tmp_path)
    err = message_of(proc)
    assert proc.returncode == status, err
    if name.endswith("clash"):
        assert re.search(message, err, re.S), err
    else:
        assert err.endswith(message), err


# -- 4. merged sessions keep relocated directories in Joliet and UDF ---------

DEEP = "x1/x2/x3/x4/x5/x6/x7/x8/x9"


def add_session(quorvel, tmp_path: Path, disc: Path, starts: list, options: list, tree: Path):
    out = tmp_path / f"session{len(starts) + 1}.iso"
    extra = ["-M", disc, "-C", f"{starts[-1]},{disc.stat().st_size // 2048}"] if starts else []
    proc = run(quorvel, ["-quiet", *options, *extra, "-o", out, tree], tmp_path)
    assert proc.returncode == 0, message_of(proc)
    starts.append(disc.stat().st_size // 2048 if disc.exists() else 0)
    with open(disc, "ab") as f:
        f.write(out.read_bytes())


def last_session_view(disc: Path, start: int, to: Path) -> Path:
    """The disc as a reader that knows only its last session sees it: the
    session's volume descriptors and UDF anchor where single-session
    readers (7-Zip) look for them. Session 1 keeps its file data below."""
    data = bytearray(disc.read_bytes())
    for sector in [*range(16, 32), 256]:
        data[sector * 2048:(sector + 1) * 2048] = data[(start + sector) * 2048:(start + sector + 1) * 2048]
    to.write_bytes(bytes(data))
    return to


RELOCATION_ROWS = [
    # id, options of session 1 (sessions 2 and 3 use -R)
    ("same-relocation-directory", ["-R"]),
    ("renamed-relocation-directory", ["-R", "-hide-rr-moved"]),
]


@pytest.mark.kernel
@pytest.mark.parametrize("name,first", RELOCATION_ROWS, ids=[r[0] for r in RELOCATION_ROWS])
def test_merged_sessions_keep_relocated_directories(quorvel, tmp_path, name, first):
    """Session 1 relocates two deep trees; session 2 keeps one in its scan
    (relocated again) and carries the other over from session 1; session 3
    adds a file. Joliet and UDF show the true hierarchy, as for one session."""
    s1 = make(tmp_path / "s1", {f"{DEEP}/f.txt": b"deep\n", f"y/{DEEP}/h.txt": b"other deep\n", "top.txt": b"top\n"})
    s2 = tmp_path / "s2"
    shutil.copytree(s1, s2)
    shutil.rmtree(s2 / "y")
    (s2 / DEEP / "new.txt").write_bytes(b"new deep\n")
    s3 = tmp_path / "s3"
    shutil.copytree(s2, s3)
    (s3 / "three.txt").write_bytes(b"three\n")
    disc, starts = tmp_path / "disc.iso", []
    for tree, options in ((s1, first), (s2, ["-R"]), (s3, ["-R"])):
        add_session(quorvel, tmp_path, disc, starts, [*options, "-J", "-udf"], tree)
    expected = {}
    for tree in (s1, s2, s3):
        for p in sorted(tree.rglob("*")):
            expected[str(p.relative_to(tree))] = "d" if p.is_dir() else md5(p.read_bytes())
    n = starts[-1]
    for opts, fs, variant in (("norock,check=strict", "iso9660", "joliet"), ("", "udf", "udf")):
        full = f"sbsector={n}" if fs == "iso9660" else f"session={n}"
        result = readers.read_kernel(disc, f"{full},{opts}" if opts else full, fs=fs, variant=variant)
        shown = {p: (e.md5 if e.type == "f" else e.type) for p, e in result.tree.items()}
        assert shown == expected, f"kernel ({variant}): {sorted(shown.items())}"
    view_img = last_session_view(disc, n, tmp_path / "view.iso")
    for variant in ("udf", "joliet"):
        if variant == "joliet":
            # Without the UDF anchor 7-Zip reads the Joliet tree.
            data = bytearray(view_img.read_bytes())
            data[256 * 2048:257 * 2048] = bytes(2048)
            view_img.write_bytes(bytes(data))
        shown = {p: (e.md5 if e.type == "f" else e.type) for p, e in readers.read_7z(view_img, variant).items()}
        assert shown == expected, f"7zz ({variant}): {sorted(shown.items())}"
