"""-hfs: the ISO 9660/HFS hybrid. hfsutils and the kernel's hfs driver read
the HFS volume (names, types, creators, sizes, both forks) over the same
file data the ISO 9660 tree holds; the ISO 9660, Rock Ridge and Joliet views
stay what they are without -hfs; the Macintosh metadata files of a selected
convention become forks and Finder information instead of ordinary files.
The metadata files are made here from their published layouts (RFC 1740 for
AppleSingle and AppleDouble, the MacBinary II header).
"""

from __future__ import annotations

import os
import re
import struct
import subprocess
from pathlib import Path

import pytest

import readers
from readers import build_image
from test_hfs_volume import Hfsutils, mdb, need_hfsutils

EPOCH = {"SOURCE_DATE_EPOCH": "1700000000"}


def finder_info(type_: bytes, creator: bytes, flags: int = 0) -> bytes:
    return type_ + creator + struct.pack(">HhhH", flags, 0, 0, 0) + bytes(16)


def apple_file(magic: int, entries: list[tuple[int, bytes]]) -> bytes:
    """An AppleSingle (0x00051600) or AppleDouble (0x00051607) file, version 2."""
    head = struct.pack(">II16sH", magic, 0x00020000, bytes(16), len(entries))
    offset = len(head) + 12 * len(entries)
    table, body = b"", b""
    for entry_id, data in entries:
        table += struct.pack(">III", entry_id, offset + len(body), len(data))
        body += data
    return head + table + body


def macbinary(name: bytes, type_: bytes, creator: bytes, data: bytes, rsrc: bytes) -> bytes:
    """A MacBinary II file: 128-byte header, then each fork padded to 128 bytes."""
    h = bytearray(128)
    h[1] = len(name)
    h[2:2 + len(name)] = name
    h[65:69], h[69:73] = type_, creator
    h[83:87] = struct.pack(">I", len(data))
    h[87:91] = struct.pack(">I", len(rsrc))
    h[122], h[123] = 129, 129
    import binascii
    h[124:126] = struct.pack(">H", binascii.crc_hqx(bytes(h[:124]), 0))

    def padded(b: bytes) -> bytes:
        return b + bytes(-len(b) % 128)
    return bytes(h) + padded(data) + padded(rsrc)


def plain_tree(root: Path) -> dict[str, bytes]:
    files = {"a.txt": b"hello\n", "sub/b.bin": os.urandom(5000), "sub/deeper/c.dat": os.urandom(70001),
             "empty": b""}
    for rel, data in files.items():
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_bytes(data)
    return files


def hfs_listing(image: Path, home: Path) -> dict[str, str]:
    """hls -lR as {HFS path: line}."""
    h = Hfsutils(image, home)
    try:
        out = h.run("hls", "-l", "-a", "-R").decode("latin-1")
    finally:
        h.close()
    result, folder = {}, ""
    for line in out.splitlines():
        if line.endswith(":") and not line.startswith(("f ", "d ", "F ")):
            folder = line[1:-1].replace(":", "/") + "/" if line != ":" else ""
            folder = folder.lstrip("/")
            continue
        if line.strip():
            result[folder + line.split(None, 5)[-1].split(None, 3)[-1]] = line
    return result


def test_plain_tree_in_hfsutils_and_the_kernel(quorvel, tmp_path):
    need_hfsutils()
    src = tmp_path / "tree"
    files = plain_tree(src)
    image, _ = build_image(quorvel, ["-hfs", "-R", "-J"], [src], tmp_path, env=EPOCH)
    h = Hfsutils(image, tmp_path / "home")
    try:
        for rel, data in files.items():
            got = h.macbinary(rel.replace("/", ":").encode(), tmp_path / "mb.bin")
            assert got == dict(name=rel.rsplit("/", 1)[-1].encode(), type=b"TEXT", creator=b"unix", flags=0,
                               data=data, rsrc=b""), rel
        listing = h.run("hls", "-a").decode()
        assert "Desktop DB" in listing and "Desktop DF" in listing
    finally:
        h.close()
    result = readers.read_kernel(image, fs="hfs", variant="rockridge")
    assert result.kernel_lines == ["kernel: hfs: filesystem is marked locked, mounting read-only."]
    shown = {p: e for p, e in result.tree.items() if not p.startswith("Desktop D")}
    want = {rel: readers.md5_file(src / rel) for rel in files}
    assert {p: e.md5 for p, e in shown.items() if e.type == "f"} == want
    assert {p for p, e in shown.items() if e.type == "d"} == {"sub", "sub/deeper"}


def test_unlocked_volume_mounts_without_a_word(quorvel, tmp_path):
    src = tmp_path / "tree"
    plain_tree(src)
    image, _ = build_image(quorvel, ["-hfs", "-hfs-unlock", "-no-desktop", "-hfs-volid", "My Volume", "-hfs-bless",
                                     str(src / "sub")], [src], tmp_path, env=EPOCH)
    result = readers.read_kernel(image, fs="hfs", variant="rockridge")
    assert result.kernel_lines == []
    assert not any(p.startswith("Desktop D") for p in result.tree)
    m = mdb(image)
    assert m["attributes"] & 0x8000 == 0
    assert m["blessed"] != 0
    with open(image, "rb") as f:
        f.seek(m["partition_start"] * 512 + 1024 + 36)
        name = f.read(28)
    assert name[1:1 + name[0]] == b"My Volume"


@pytest.mark.parametrize("variant", ["iso9660", "rockridge", "joliet"])
def test_iso_views_stay_as_without_hfs(quorvel, tmp_path, variant):
    src = tmp_path / "tree"
    plain_tree(src)
    plain, _ = build_image(quorvel, ["-R", "-J"], [src], tmp_path, out="plain.iso", env=EPOCH)
    hybrid, _ = build_image(quorvel, ["-hfs", "-R", "-J"], [src], tmp_path, out="hybrid.iso", env=EPOCH)
    for read in (readers.read_iso_info, readers.read_7z):
        want, got = read(plain, variant), read(hybrid, variant)
        assert readers.compare_trees(want, got, ("type", "size", "md5", "mode", "mtime"), read.__name__) == []
    want = readers.read_kernel(plain, readers.variant_of(variant).kernel_opts, variant=variant)
    got = readers.read_kernel(hybrid, readers.variant_of(variant).kernel_opts, variant=variant)
    assert readers.compare_trees(want.tree, got.tree, ("type", "size", "md5"), "kernel") == []
    assert got.kernel_lines == want.kernel_lines


RSRC = bytes(range(256)) * 40 + b"end of the resource fork"


def convention_tree(root: Path) -> dict[str, tuple[list[str], str, dict]]:
    """One source folder per convention: the option, the file's HFS path and
    what hcopy -m must show."""
    cases = {}
    want = dict(type=b"APPL", creator=b"Quor", flags=0x2000, data=b"the data fork\n", rsrc=RSRC)
    double = apple_file(0x00051607, [(9, finder_info(b"APPL", b"Quor", 0x2000)), (2, RSRC)])

    d = root / "osx"
    d.mkdir(parents=True)
    (d / "app").write_bytes(want["data"])
    (d / "._app").write_bytes(double)
    cases["osx"] = (["-osx-double"], "app", want, ["._app"])

    d = root / "double"
    d.mkdir()
    (d / "app").write_bytes(want["data"])
    (d / "%app").write_bytes(double)
    cases["double"] = (["-double"], "app", want, ["%app"])

    d = root / "netatalk"
    (d / ".AppleDouble").mkdir(parents=True)
    (d / "app").write_bytes(want["data"])
    (d / ".AppleDouble" / "app").write_bytes(double)
    cases["netatalk"] = (["-netatalk"], "app", want, [".AppleDouble"])

    d = root / "single"
    d.mkdir()
    (d / "app").write_bytes(apple_file(0x00051600, [(9, finder_info(b"APPL", b"Quor", 0x2000)),
                                                    (1, want["data"]), (2, RSRC)]))
    cases["single"] = (["-single"], "app", want, [])

    d = root / "macbin"
    d.mkdir()
    (d / "app.bin").write_bytes(macbinary(b"app", b"APPL", b"Quor", want["data"], RSRC))
    cases["macbin"] = (["-macbin"], "app", dict(want, flags=0), [])
    return cases


@pytest.mark.parametrize("name", ["osx", "double", "netatalk", "single", "macbin"])
def test_conventions_give_forks_and_finder_information(quorvel, tmp_path, name):
    need_hfsutils()
    cases = convention_tree(tmp_path / "src")
    options, hfs_path, want, metadata = cases[name]
    src = tmp_path / "src" / name
    image, _ = build_image(quorvel, ["-hfs", "-R", "-J", *options], [src], tmp_path, env=EPOCH)
    h = Hfsutils(image, tmp_path / "home")
    try:
        got = h.macbinary(hfs_path.encode(), tmp_path / "mb.bin")
        listing = h.run("hls", "-a").decode("latin-1").split()
    finally:
        h.close()
    assert dict(got, flags=got["flags"] & 0x2000) == dict(want, name=hfs_path.encode(),
                                                         flags=want["flags"] & 0x2000)
    for meta in metadata:
        assert meta not in listing
    rock = readers.read_iso_info(image, "rockridge")
    assert not any(p.rsplit("/", 1)[-1] in metadata for p in rock), sorted(rock)
    kernel = readers.read_kernel(image, fs="hfs", variant="rockridge")
    assert kernel.tree[hfs_path].size == len(want["data"])


def cap_info(finder: bytes, name: bytes) -> bytes:
    """A CAP .finderinfo file: the Finder record, magic 0xFF at 34, version
    0xDA at 36, the name (flag 0x02 at 37) at 51."""
    b = bytearray(300)
    b[0:32] = finder
    b[34], b[36], b[37] = 0xFF, 0xDA, 0x02
    b[51:51 + len(name)] = name
    return bytes(b)


def ethershare(finder: bytes, create: int, modify: int, rsrc: bytes) -> bytes:
    """A Helios EtherShare .rsrc file: a 512-byte header (Finder record at 0,
    dates at 40 and 52), then the resource fork."""
    b = bytearray(512)
    b[0:32] = finder
    b[40:44], b[52:56] = struct.pack(">I", create), struct.pack(">I", modify)
    return bytes(b) + rsrc


def ushare(finder: bytes, create: int, rsrc: bytes) -> bytes:
    """An IPT UShare .rsrc file: magic 0x03681093, version 0x0102 at 8, the
    creation date at 24 and the Finder record at 32 of the 512-byte header."""
    b = bytearray(512)
    b[0:4], b[8:10], b[24:28] = struct.pack(">I", 0x03681093), struct.pack(">H", 0x0102), struct.pack(">I", create)
    b[32:64] = finder
    return bytes(b) + rsrc


def exchange_record(mac_name: bytes, short: bytes, extension: bytes, finder: bytes) -> bytes:
    """One 92-byte PC Exchange FINDER.DAT record."""
    b = bytearray(92)
    b[0] = len(mac_name)
    b[1:1 + len(mac_name)] = mac_name
    b[32:64] = finder
    b[80:88], b[88:91] = short.ljust(8), extension.ljust(3)
    return bytes(b)


def xinet_record(name: bytes, finder: bytes) -> bytes:
    """One 300-byte XINET/SGI .HSancillary record: Finder record at 8, name at 254."""
    b = bytearray(300)
    b[8:40] = finder
    b[254:254 + len(name)] = name
    return bytes(b)


def sfm_info(finder: bytes) -> bytes:
    """A Services for Macintosh Afp_AfpInfo stream: "AFP\\0", version 1.0, the Finder record at 16."""
    b = bytearray(60)
    b[0:4], b[6] = b"AFP\0", 1
    b[16:48] = finder
    return bytes(b)


DATA = b"the data fork\n"


def server_conventions() -> dict[str, tuple[list[str], dict[str, bytes], str, bytes, bytes, int, list[str]]]:
    """Per convention: the options, the files beside a.txt, the HFS name, type,
    creator, the Finder flags the volume must keep and the metadata names the
    trees must not show."""
    xinet = xinet_record(b"zz", finder_info(b"ZZZZ", b"ZZZZ")) + xinet_record(b"A.TXT", finder_info(b"EPSF", b"ART5",
                                                                                                   0x0400))
    return {
        "cap": (["--cap"], {".finderinfo/a.txt": cap_info(finder_info(b"TEXT", b"ttxt", 0x0400), b"Cap file"),
                            ".resource/a.txt": RSRC},
                "Cap file", b"TEXT", b"ttxt", 0x0400, [".finderinfo", ".resource"]),
        "ethershare": (["--ethershare"], {".rsrc/a.txt": ethershare(finder_info(b"PICT", b"8BIM", 0x0001), 1, 2, RSRC)},
                       "a.txt", b"PICT", b"8BIM", 0x0001, [".rsrc"]),
        "ushare": (["--ushare"], {".rsrc/a.txt": ushare(finder_info(b"GIFf", b"ogle", 0x0002), 5, RSRC)},
                   "a.txt", b"GIFf", b"ogle", 0x0002, [".rsrc"]),
        "exchange": (["--exchange"],
                     {"FINDER.DAT": exchange_record(b"Other", b"B", b"TXT", finder_info(b"XXXX", b"YYYY"))
                      + exchange_record(b"Long Mac Name", b"A", b"TXT", finder_info(b"WDBN", b"MSWD", 0x0008)),
                      "RESOURCE.FRK/a.txt": RSRC},
                     "Long Mac Name", b"WDBN", b"MSWD", 0x0008, ["FINDER.DAT", "RESOURCE.FRK"]),
        "sgi": (["--sgi"], {".HSancillary": xinet, ".HSResource/a.txt": RSRC},
                "A.TXT", b"EPSF", b"ART5", 0x0400, [".HSancillary", ".HSResource"]),
        "xinet": (["--xinet"], {".HSancillary": xinet, ".HSResource/a.txt": RSRC},
                  "A.TXT", b"EPSF", b"ART5", 0x0400, [".HSancillary", ".HSResource"]),
        "dave": (["--dave"], {"resource.frk/a.txt": apple_file(0x00051607, [(9, finder_info(b"DAVE", b"dave", 0x0040)),
                                                                           (2, RSRC)])},
                 "a.txt", b"DAVE", b"dave", 0x0040, ["resource.frk"]),
        "sfm": (["--sfm"], {"a.txt:Afp_AfpInfo": sfm_info(finder_info(b"SFMt", b"SFMc", 0x0010)),
                            "a.txt:Afp_Resource": RSRC},
                "a.txt", b"SFMt", b"SFMc", 0x0010, ["a.txt:Afp_AfpInfo", "a.txt:Afp_Resource"]),
    }


@pytest.mark.parametrize("probe", [False, True], ids=["option", "probe"])
@pytest.mark.parametrize("name", list(server_conventions()))
def test_server_conventions_in_hfsutils(quorvel, tmp_path, name, probe):
    """The file servers' conventions, each with its own option and found by
    -probe: hfsutils shows the type, creator, Finder flags and both forks,
    and neither tree shows the metadata files."""
    need_hfsutils()
    options, metadata, hfs_name, type_, creator, flags, hidden = server_conventions()[name]
    src = tmp_path / "src"
    (src / "a.txt").parent.mkdir(parents=True)
    (src / "a.txt").write_bytes(DATA)
    for rel, content in metadata.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_bytes(content)
    image, proc = build_image(quorvel, ["-hfs", "-R", *(["-probe"] if probe else options)], [src], tmp_path, env=EPOCH)
    h = Hfsutils(image, tmp_path / "home")
    try:
        got = h.macbinary(hfs_name.encode(), tmp_path / "mb.bin")
        listing = h.run("hls", "-l", "-a").decode("latin-1").splitlines()
    finally:
        h.close()
    assert dict(got, flags=got["flags"] & 0x0FFF & ~0x0100) == dict(name=hfs_name.encode(), type=type_, creator=creator,
                                                                   flags=flags, data=DATA, rsrc=RSRC)
    line = [row for row in listing if row.endswith(" " + hfs_name)]
    assert len(line) == 1, listing
    assert line[0].split()[1:4] == [f"{type_.decode()}/{creator.decode()}", str(len(RSRC)), str(len(DATA))], line
    assert not [row for row in listing if any(row.endswith(" " + meta) for meta in hidden)], listing
    rock = readers.read_iso_info(image, "rockridge")
    assert "a.txt" in rock
    assert not [p for p in rock if p.split("/")[0] in hidden], sorted(rock)


def test_hide_hfs_leaves_the_iso_tree_alone(quorvel, tmp_path):
    need_hfsutils()
    src = tmp_path / "tree"
    plain_tree(src)
    image, _ = build_image(quorvel, ["-hfs", "-R", "-hide-hfs", "a.txt", "-hide-hfs", "deeper"], [src], tmp_path,
                           env=EPOCH)
    h = Hfsutils(image, tmp_path / "home")
    try:
        top = h.run("hls", "-a").decode().split()
        sub = h.run("hls", "-a", ":sub").decode().split()
    finally:
        h.close()
    assert "a.txt" not in top and "sub" in top
    assert sub == ["b.bin"]
    rock = readers.read_iso_info(image, "rockridge")
    assert {"a.txt", "sub/deeper/c.dat"} <= set(rock)


def test_optimize_shares_contents_in_hfs_too(quorvel, tmp_path):
    need_hfsutils()
    src = tmp_path / "tree"
    src.mkdir()
    data = os.urandom(2_000_000)  # beyond the least HFS volume size
    (src / "one").write_bytes(data)
    (src / "two").write_bytes(data)
    plain, _ = build_image(quorvel, ["-hfs", "-R"], [src], tmp_path, out="plain.iso", env=EPOCH)
    shared, _ = build_image(quorvel, ["-hfs", "-R", "-optimize"], [src], tmp_path, out="shared.iso", env=EPOCH)
    assert plain.stat().st_size - shared.stat().st_size >= len(data) // 2048 * 2048
    h = Hfsutils(shared, tmp_path / "home")
    try:
        for name in (b"one", b"two"):
            assert h.macbinary(name, tmp_path / "mb.bin")["data"] == data
    finally:
        h.close()


@pytest.mark.parametrize("option,message", [
    (["-hfs", "-G", "boot.img"], "Can't have -hfs with -generic-boot\n"),
    (["-hfs", "-B", "boot.img"], "Can't have -hfs with -sparc-boot\n"),
    (["-prep-boot", "boot.img", "-G", "boot.img"], "Can't have -prep-boot with -generic-boot\n"),
    (["-prep-boot", "boot.img", "-B", "boot.img"], "Can't have -prep-boot with -sparc-boot\n"),
])
def test_hfs_refuses_generic_and_sparc_boot(quorvel, tmp_path, option, message):
    src = tmp_path / "tree"
    plain_tree(src)
    (tmp_path / "boot.img").write_bytes(bytes(2048))
    _, proc = build_image(quorvel, option, [src], tmp_path, check=False)
    assert proc.returncode != 0
    assert message in proc.stderr_text


@pytest.mark.parametrize("options", [["-udf"], ["-b", "boot/boot.img", "-no-emul-boot", "-c", "boot/boot.cat"],
                                     ["-sort", "SORTLIST"]])
def test_large_image_with_two_sector_blocks(quorvel, tmp_path, options):
    """Over 128 MiB an allocation block is two sectors: every fork still
    starts on one, with El Torito, UDF or a sorted placement beside."""
    need_hfsutils()
    src = tmp_path / "tree"
    (src / "boot").mkdir(parents=True)
    (src / "boot" / "boot.img").write_bytes(os.urandom(2048))
    files = {f"d/f{i}": os.urandom(i * 7) + bytes(30_000_001 - i * 7) for i in range(1, 6)}
    files["s.txt"] = b"small\n"
    for rel, data in files.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_bytes(data)
    (tmp_path / "sortlist").write_text(f"{src}/d/f4 10\n{src}/s.txt 5\n")
    options = [str(tmp_path / "sortlist") if o == "SORTLIST" else o for o in options]
    image, _ = build_image(quorvel, ["-hfs", "-R", "-J", *options], [src], tmp_path, env=EPOCH)
    assert mdb(image)["block_size"] == 4096
    h = Hfsutils(image, tmp_path / "home")
    try:
        for rel, data in files.items():
            h.run("hcopy", "-r", ":" + rel.replace("/", ":"), str(tmp_path / "out"))
            assert (tmp_path / "out").read_bytes() == data, rel
    finally:
        h.close()
    result = readers.read_kernel(image, fs="hfs", variant="rockridge")
    assert result.kernel_lines == ["kernel: hfs: filesystem is marked locked, mounting read-only."]
    assert {rel: result.tree[rel].md5 for rel in files} == {rel: readers.md5_file(src / rel) for rel in files}


@pytest.mark.parametrize("rock", [["-R"], []])
def test_relocated_directories_stay_in_place_in_hfs(quorvel, tmp_path, rock):
    """Directories moved to rr_moved for ISO 9660's depth limit keep their
    place in HFS, and rr_moved is no HFS folder."""
    need_hfsutils()
    src = tmp_path / "tree"
    deep = src.joinpath(*[f"d{i}" for i in range(1, 11)])
    deep.mkdir(parents=True)
    (deep / "f.txt").write_bytes(b"deep file\n")
    image, _ = build_image(quorvel, ["-hfs", *rock], [src], tmp_path, env=EPOCH)
    h = Hfsutils(image, tmp_path / "home")
    try:
        assert h.run("hls").split() == [b"d1"]
        path = ":" + ":".join(f"d{i}" for i in range(1, 11)) + ":f.txt"
        assert h.run("hcopy", "-r", path, "-") == b"deep file\n"
    finally:
        h.close()


@pytest.mark.parametrize("hfs", [["-hfs"], []])
def test_prep_boot_partition_beside_the_partition_map(quorvel, tmp_path, hfs):
    src = tmp_path / "tree"
    plain_tree(src)
    prep = os.urandom(10000)
    (src / "prep.img").write_bytes(prep)
    image, _ = build_image(quorvel, [*hfs, "-R", "-prep-boot", "prep.img"], [src], tmp_path, env=EPOCH)
    data = image.read_bytes()
    entry = data[446:462]
    start, count = struct.unpack("<II", entry[8:16])
    assert (entry[0], entry[4], count, data[510:512]) == (0x80, 0x41, 20, b"\x55\xaa")
    assert data[start * 512:start * 512 + len(prep)] == prep
    fdisk = subprocess.run(["fdisk", "-l", str(image)], capture_output=True, text=True)
    assert "PPC PReP Boot" in fdisk.stdout, fdisk.stdout + fdisk.stderr
    if hfs:
        need_hfsutils()
        h = Hfsutils(image, tmp_path / "home")
        try:
            assert h.macbinary(b"prep.img", tmp_path / "mb.bin")["data"] == prep
        finally:
            h.close()


@pytest.mark.parametrize("options", [[], ["-hfs"], ["-hfs", "-prep-boot", "prep.img"]])
def test_chrp_partition_spans_the_image(quorvel, tmp_path, options):
    """-chrp-boot: one partition of type 0x96 from block 0 over the whole
    image, beside the Apple partition map (which still reads) and before the
    PReP entries."""
    src = tmp_path / "tree"
    files = plain_tree(src)
    prep = os.urandom(10000)
    (src / "prep.img").write_bytes(prep)
    image, _ = build_image(quorvel, [*options, "-R", "-chrp-boot"], [src], tmp_path, env=EPOCH)
    data = image.read_bytes()
    blocks = len(data) // 512
    entry = data[446:462]
    assert (entry[0], entry[4], struct.unpack("<II", entry[8:16]), data[510:512]) == (0, 0x96, (0, blocks),
                                                                                      b"\x55\xaa")
    prep_entry = data[462:478]
    if "-prep-boot" in options:
        start, count = struct.unpack("<II", prep_entry[8:16])
        assert (prep_entry[0], prep_entry[4], count) == (0x80, 0x41, 20)
        assert data[start * 512:start * 512 + len(prep)] == prep
    else:
        assert prep_entry == bytes(16)
    fdisk = subprocess.run(["fdisk", "-l", str(image)], capture_output=True, text=True)
    rows = [line.split() for line in fdisk.stdout.splitlines() if line.startswith(str(image))]
    assert rows and rows[0][1:4] == ["0", str(blocks - 1), str(blocks)], fdisk.stdout + fdisk.stderr
    assert "96" in rows[0], fdisk.stdout
    parted = subprocess.run(["parted", "-s", str(image), "unit", "s", "print"], capture_output=True, text=True)
    if "-hfs" in options:
        # parted takes the Apple partition map first.
        assert parted.returncode == 0, parted.stdout + parted.stderr
        assert "Partition Table: mac" in parted.stdout and re.search(r"^ 2\s+16s\s.*\shfs\s", parted.stdout, re.M), \
            parted.stdout
    else:
        # parted sees the MBR, and will not list a partition that holds the
        # table itself (as with every image whose ISO 9660 partition starts
        # at block 0).
        assert "Partition Table: msdos" in parted.stdout or "recursive partition" in parted.stderr, \
            parted.stdout + parted.stderr
    # The ISO 9660 tree is where CHRP firmware looks: at the partition's start.
    tree = readers.read_iso_info(image, "rockridge")
    assert {rel for rel in files if rel in tree} == set(files)
    if "-hfs" in options:
        need_hfsutils()
        h = Hfsutils(image, tmp_path / "home")
        try:
            for rel, content in files.items():
                assert h.macbinary(rel.replace("/", ":").encode(), tmp_path / "mb.bin")["data"] == content, rel
        finally:
            h.close()
        result = readers.read_kernel(image, fs="hfs", variant="rockridge")
        assert result.kernel_lines == ["kernel: hfs: filesystem is marked locked, mounting read-only."]
        assert {rel: result.tree[rel].md5 for rel in files} == {rel: readers.md5_file(src / rel) for rel in files}


@pytest.mark.parametrize("options,message", [
    (["-G", "boot.img"], "Can't have -chrp-boot with -generic-boot\n"),
    (["-B", "boot.img"], "Can't have -chrp-boot with -sparc-boot\n"),
    (["-isohybrid-mbr", "mbr.bin", "-b", "t/boot.img", "-no-emul-boot"], "Can't have -chrp-boot with -isohybrid-mbr\n"),
    (["--protective-msdos-label"], "Can't have partition tables with -chrp-boot\n"),
    (["-isohybrid-gpt-basdat", "-b", "t/boot.img", "-no-emul-boot"], "Can't have partition tables with -chrp-boot\n"),
    (["--grub2-mbr", "mbr.bin", "-b", "t/boot.img", "-no-emul-boot"], "Can't have partition tables with -chrp-boot\n"),
    (["-append_partition", "2", "0x83", "boot.img"], "Can't have partition tables with -chrp-boot\n"),
    ([*["-prep-boot", "t/boot.img"] * 4], "Can't have -chrp-boot with more than 3 -prep-boot images\n"),
    (["-hfs", "-isohybrid-mbr", "mbr.bin", "-b", "t/boot.img", "-no-emul-boot"],
     "Can't have -chrp-boot with -isohybrid-mbr\n"),
    (["-hfs", "--protective-msdos-label"], "Can't have partition tables with -hfs\n"),
    (["-hfs", "-G", "boot.img"], "Can't have -hfs with -generic-boot\n"),
])
def test_chrp_boot_refuses_other_owners_of_the_partition_table(quorvel, tmp_path, options, message):
    """Options that write bytes 446-511 of the first block as well are
    refused before anything is written."""
    src = tmp_path / "t"
    src.mkdir()
    (src / "boot.img").write_bytes(bytes(2048))
    (tmp_path / "boot.img").write_bytes(bytes(2048))
    (tmp_path / "mbr.bin").write_bytes(bytes(512))
    image, proc = build_image(quorvel, ["-chrp-boot", *options], [src], tmp_path, check=False)
    assert proc.returncode == 255, proc.stderr_text
    assert proc.stderr_text.endswith(message), proc.stderr_text
    assert not image.exists()


@pytest.mark.parametrize("owner", [["-hfs"], ["-prep-boot", "t/boot.img"]], ids=["hfs", "prep"])
@pytest.mark.parametrize("tables,what", [
    (["-isohybrid-mbr", "mbr.bin"], "-isohybrid-mbr"),
    (["-isohybrid-gpt-basdat"], "partition tables"),
    (["-isohybrid-apm-hfsplus"], "partition tables"),
    (["--protective-msdos-label"], "partition tables"),
    (["--grub2-mbr", "mbr.bin"], "partition tables"),
    (["-append_partition", "2", "0x83", "boot.img"], "partition tables"),
])
def test_apple_map_and_prep_refuse_the_other_system_area_owners(quorvel, tmp_path, owner, tables, what):
    """The Apple partition map (block 0 as driver descriptor, the map from
    block 1) and the PReP entries share the first blocks with the hybrid MBR,
    the GPT, the APM of -isohybrid-apm-hfsplus and the appended partitions'
    MBR: together they are refused before anything is written."""
    src = tmp_path / "t"
    src.mkdir()
    (src / "boot.img").write_bytes(bytes(2048))
    (tmp_path / "boot.img").write_bytes(bytes(2048))
    (tmp_path / "mbr.bin").write_bytes(bytes(512))
    boot = ["-b", "t/boot.img", "-no-emul-boot", "-eltorito-alt-boot", "-e", "t/boot.img", "-no-emul-boot"]
    image, proc = build_image(quorvel, [*owner, *tables, *boot], [tmp_path], tmp_path, check=False)
    assert proc.returncode == 255, proc.stderr_text
    assert proc.stderr_text.endswith(f"Can't have {what} with {owner[0]}\n"), proc.stderr_text
    assert not image.exists()


def test_statistics_count_the_hfs_sectors(quorvel, tmp_path):
    src = tmp_path / "tree"
    plain_tree(src)
    _, proc = build_image(quorvel, ["-hfs", "-R"], [src], tmp_path, env=EPOCH)
    lines = proc.stderr_text.splitlines()
    at = next(i for i, l in enumerate(lines) if l.startswith("Total extents actually written (inc HFS) = "))
    total = int(lines[at].rsplit("= ", 1)[1])
    iso, extra = map(int, re.fullmatch(r"\(Size of ISO volume = (\d+), HFS extra = (\d+)\)", lines[at + 1]).groups())
    assert iso + extra == total and extra >= 410 - iso  # the least volume the tail pads up to
    assert lines[at + 2].startswith("Total translation table size: ")


def boot_block_file(path: Path, hello: bytes = b"Finder") -> bytes:
    """1024 bytes of boot blocks: "LK", a made-up entry point, a Str15
    startup program name, and a marker at the end."""
    blocks = bytearray(1024)
    blocks[0:6] = b"LK\x60\x00\x00\x86"
    blocks[90] = len(hello)
    blocks[91:91 + len(hello)] = hello
    blocks[1023] = 0x5A
    path.write_bytes(bytes(blocks) + b"more than the boot blocks")
    return bytes(blocks)


@pytest.mark.parametrize("options", [["-auto", "a.txt"], ["-auto", "A.TXT"], ["-boot-hfs-file", "boot.blk"],
                                     ["-boot-hfs-file", "boot.blk", "-auto", "a.txt"]])
def test_boot_blocks_of_the_hfs_volume(quorvel, tmp_path, options):
    """-auto names a file of the root folder in the startup program field of
    the standard boot blocks (the name as HFS has it); -boot-hfs-file gives
    the blocks themselves (its first 1024 bytes), -auto then changes only that
    field. Either way hfsutils mounts the volume as before."""
    need_hfsutils()
    src = tmp_path / "tree"
    plain_tree(src)
    given = boot_block_file(tmp_path / "boot.blk")
    image, _ = build_image(quorvel, options, [src], tmp_path, env=EPOCH)
    blocks = image.read_bytes()[8192:9216]  # logical blocks 0 and 1 of the partition at block 16
    hello = blocks[91:91 + blocks[90]]
    assert blocks[0:2] == b"LK"
    assert hello == (b"a.txt" if "-auto" in options else b"Finder")
    if "-boot-hfs-file" in options:
        assert blocks[:90] == given[:90] and blocks[106:] == given[106:]
    else:
        assert blocks[2:10] == bytes(8)  # no boot code to enter
        names = [blocks[at + 1:at + 1 + blocks[at]] for at in range(10, 122, 16)]
        assert names == [b"System", b"Finder", b"MacsBug", b"Disassembler", b"StartUpScreen", b"a.txt", b"Clipboard"]
        assert blocks[148:] == bytes(1024 - 148)
    assert mdb(image)["attributes"] & 0x8000
    listing = hfs_listing(image, tmp_path / "home")
    assert {"a.txt", "sub", "empty"} <= set(listing)


@pytest.mark.parametrize("options,status,message", [
    (["-auto", "missing.txt"], 255, "AutoStart file missing.txt is not a file in the root folder of the HFS volume\n"),
    (["-auto", "sub"], 255, "AutoStart file sub is not a file in the root folder of the HFS volume\n"),
    (["-auto", "sub/b.bin"], 255, "AutoStart file sub/b.bin is not a file in the root folder of the HFS volume\n"),
    (["-auto", "sixteen-chars.tx"], 255, "AutoStart file name sixteen-chars.tx is longer than 15 characters\n"),
    (["-boot-hfs-file", "missing.blk"], 2, "No such file or directory. Unable to open HFS boot file missing.blk\n"),
    (["-boot-hfs-file", "tree"], 255, "HFS boot file tree is a directory, not a file\n"),
    (["-boot-hfs-file", "short.blk"], 255, "HFS boot file short.blk is shorter than the 1024 bytes of the boot blocks\n"),
    (["-boot-hfs-file", "unsigned.blk"], 255,
     "HFS boot file unsigned.blk does not start with the boot block signature 'LK'\n"),
    (["-apple", "-auto", "a.txt"], 255, "Can't have -auto with -apple\n"),
    (["-apple", "-boot-hfs-file", "boot.blk"], 255, "Can't have -hfs-boot-file with -apple\n"),
])
def test_boot_block_options_refuse_what_cannot_be(quorvel, tmp_path, options, status, message):
    src = tmp_path / "tree"
    plain_tree(src)
    (src / "sixteen-chars.tx").write_bytes(b"x")
    boot_block_file(tmp_path / "boot.blk")
    (tmp_path / "short.blk").write_bytes(b"LK" + bytes(1021))
    (tmp_path / "unsigned.blk").write_bytes(bytes(1024))
    image, proc = build_image(quorvel, options, ["tree"], tmp_path, check=False)
    assert proc.returncode == status, proc.stderr_text
    assert proc.stderr_text.endswith(message), proc.stderr_text


def catalog_folders(image: Path) -> dict[bytes, bytes]:
    """Folder records of the HFS catalog, by name: the 16 bytes of DInfo and
    the 16 of DXInfo, read through the partition map, the master directory
    block and the catalog's leaf nodes."""
    data = image.read_bytes()
    volume = struct.unpack(">I", data[1024 + 8:1024 + 12])[0] * 512
    m = data[volume + 1024:volume + 1536]
    block_size, = struct.unpack(">I", m[20:24])
    area, = struct.unpack(">H", m[28:30])
    first_block, = struct.unpack(">H", m[150:152])
    catalog = volume + area * 512 + first_block * block_size
    node = struct.unpack(">I", data[catalog + 14 + 10:catalog + 14 + 14])[0]  # first leaf
    folders = {}
    while node:
        n = data[catalog + node * 512:catalog + node * 512 + 512]
        for k in range(struct.unpack(">H", n[10:12])[0]):
            at, = struct.unpack(">H", n[510 - 2 * k:512 - 2 * k])
            key_length = n[at]
            name = n[at + 7:at + 7 + n[at + 6]]
            record = n[at + ((key_length + 2) & ~1):]
            if record[0] == 1:
                folders[name] = record[22:54]
        node, = struct.unpack(">I", n[0:4])
    return folders


@pytest.mark.parametrize("icons", [True, False], ids=["icon-position", "without"])
def test_folder_window_lands_in_the_catalog(quorvel, tmp_path, icons):
    """A folder's Finder information (AppleDouble entry 9: window rectangle,
    flags, icon position, view, then the scroll position) reaches its HFS
    catalog record with -icon-position; without it only the flags stay, the
    "has been inited" flag cleared."""
    src = tmp_path / "tree"
    (src / "sub").mkdir(parents=True)
    (src / "sub" / "f").write_bytes(b"x")
    dinfo = struct.pack(">hhhhHhhH", 40, 50, 300, 400, 0x0100 | 0x0400, 12, 34, 0x0200)
    dxinfo = struct.pack(">hh", 7, 9) + bytes(12)
    (src / "%sub").write_bytes(apple_file(0x00051607, [(9, dinfo + dxinfo)]))
    image, _ = build_image(quorvel, ["-hfs", "-double", *(["-icon-position"] if icons else [])], [src], tmp_path,
                           env=EPOCH)
    got = catalog_folders(image)[b"sub"]
    if icons:
        assert got == dinfo + dxinfo
    else:
        assert got == struct.pack(">8xH6x", 0x0400) + bytes(16)
