"""UDF bridge images read back through their UDF view by every reader.

The UDF tree must show the Joliet tree (names, visibility, order), with the
same sizes and contents as the ISO 9660 and Joliet views, directories moved
for ISO 9660 depth at their true place, and nothing hidden from Joliet.
udfinfo checks the volume structures; the layout of anchors, sequences and
partition is checked by a small parser of its own.
"""

from __future__ import annotations

import re
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

import readers
from fixtures import Dir, ucs2_names, write_tree
from readers import SECTOR, build_image, expected_tree


def raw(name: bytes) -> str:
    """A source name given as bytes (any 8-bit charset)."""
    return name.decode("utf-8", "surrogateescape")


TREE = {
    "readme.txt": "read me\n",
    "Mixed Case Name.TXT": "mixed\n",
    "star*.txt": "star\n",
    raw("caf\xe9.txt".encode("latin-1")): "latin-1 name\n",
    "long-" + "x" * 70 + ".text": "eighty characters\n",
    "sizes/zero": 0,
    "sizes/one": 1,
    "sizes/sector": 2048,
    "sizes/more": 5000,
    "empty": Dir(),
    "empty_too/inner_empty": Dir(),
    # Directory data over several sectors.
    **{f"many/file_{i:03d}_with_a_longer_name.txt": f"{i}\n" for i in range(80)},
    "hide_me.txt": "not in Joliet nor UDF\n",
    "hidden_dir/inside.txt": "not in Joliet nor UDF either\n",
}
HIDE_ARGS = ["-hide-joliet", "hide_me.txt", "-hide-joliet", "hidden_dir"]
HIDDEN = ["hide_me.txt", "hidden_dir"]

DEEP = {
    "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/leaf.txt": "ten levels down\n",
    "d1/d2/d3/d4/d5/d6/d7/d8/mid.txt": "eight levels down\n",
    "d1/top.txt": "top\n",
}

# Names in three 8-bit input charsets, each with its expected Unicode form.
CHARSET_TREES = {
    "koi8-r": {raw(b"\xf0\xd2\xc9\xd7\xc5\xd4.txt"): "\u041f\u0440\u0438\u0432\u0435\u0442.txt"},
    "iso8859-7": {raw(b"\xe1\xe2\xe3.txt"): "\u03b1\u03b2\u03b3.txt"},
    "iso8859-1": {raw(b"na\xefve \xdf.txt"): "na\u00efve \u00df.txt"},
}

BUILDS = {
    # name: (tree, options, name limit, omitted)
    "udf": ("tree", ["-udf", *HIDE_ARGS], 255, HIDDEN),
    "udf-rr-j": ("tree", ["-udf", "-R", "-J", *HIDE_ARGS], 64, HIDDEN),
    "udf-no-pad": ("tree", ["-udf", "-J", "-no-pad"], 64, []),
    "udf-deep-rr": ("deep", ["-udf", "-R", "-J"], 64, []),
}


@pytest.fixture(scope="module")
def work(tmp_path_factory) -> Path:
    base = tmp_path_factory.mktemp("udf")
    write_tree(base / "tree", TREE)
    write_tree(base / "deep", DEEP)
    return base


@pytest.fixture(scope="module")
def built(quorvel, work):
    """built(name) -> (image, expected UDF tree, stderr), each build made once."""
    cache: dict = {}

    def build(name: str):
        if name not in cache:
            tree, options, limit, omit = BUILDS[name]
            img, proc = build_image(quorvel, ["-quiet", *options], [tree], work, f"{name}.iso")
            cache[name] = (img, expected_tree(work / tree, ucs2_names(limit), omit=omit, variant="udf"),
                           proc.stderr_text)
        return cache[name]

    return build


# -- the tree as readers see it ---------------------------------------------


# 7-Zip takes the end of the last extent the UDF tree references for the
# end of the volume and expects the end anchors there: data in the partition
# that only the ISO 9660 tree shows (files hidden from Joliet and UDF) makes
# it report "Headers Error" (exit status 2) although it lists every file.
SEVEN_ZIP_HIDDEN_DATA = {"7zz": "7zz l failed (2): ERRORS: Headers Error; "
                                 "WARNINGS: There are data after the end of archive\n"}


@pytest.mark.parametrize("build", list(BUILDS))
def test_readers_see_the_source_tree_in_udf(built, build):
    img, expected, _ = built(build)
    known = SEVEN_ZIP_HIDDEN_DATA if BUILDS[build][3] else None
    readers.assert_all_readers_agree(img, expected, "udf", known_failures=known)


@pytest.mark.kernel
@pytest.mark.parametrize("build", ["udf-rr-j", "udf-deep-rr"])
def test_kernel_udf_driver_sees_the_tree_without_warnings(built, build):
    img, expected, _ = built(build)
    known = SEVEN_ZIP_HIDDEN_DATA if BUILDS[build][3] else None
    readers.assert_all_readers_agree(img, expected, "udf", kernel=True, known_failures=known,
                                     allowed_kernel_lines=("UDF-fs: INFO Mounting volume",))


def test_udf_files_share_the_data_of_the_joliet_and_iso9660_views(built, work):
    img, _, _ = built("udf-rr-j")
    joliet = expected_tree(work / "tree", ucs2_names(64), omit=HIDDEN, variant="joliet")
    readers.assert_all_readers_agree(img, joliet, "joliet")
    shown = readers.read_pycdlib(img, "joliet")
    pstart, files = udf_file_entries(img.read_bytes())
    assert {p for p, e in shown.items() if e.type == "f"} == set(files)
    for path, fe in files.items():
        assert fe["length"] == shown[path].size, path
        assert pstart + fe["extents"][0][1] == shown[path].extent, path


@pytest.mark.parametrize("charset", list(CHARSET_TREES))
def test_names_in_several_input_charsets(quorvel, tmp_path, charset):
    names = CHARSET_TREES[charset]
    write_tree(tmp_path / "src", {name: f"{i}\n" for i, name in enumerate(names)})
    img, _ = build_image(quorvel, ["-quiet", "-udf", "-input-charset", charset], ["src"], tmp_path, "cs.iso")
    expected = expected_tree(tmp_path / "src", lambda rel, _n, _d: names[rel], variant="udf")
    readers.assert_all_readers_agree(img, expected, "udf")


@pytest.mark.kernel
def test_kernel_shows_names_of_a_cyrillic_charset(quorvel, tmp_path):
    # One kernel boot: koi8-r names come out of the kernel as UTF-8 Cyrillic
    # (16-bit CS0); the Latin-1 name beside them stays in the 8-bit form.
    names = {**CHARSET_TREES["koi8-r"], "plain.txt": "plain.txt"}
    write_tree(tmp_path / "src", {n: "k\n" for n in names})
    img, _ = build_image(quorvel, ["-quiet", "-udf", "-J", "-input-charset", "koi8-r"], ["src"], tmp_path, "k.iso")
    expected = expected_tree(tmp_path / "src", lambda rel, _n, _d: names[rel], variant="udf")
    readers.assert_all_readers_agree(img, expected, "udf", kernel=True,
                                     allowed_kernel_lines=("UDF-fs: INFO Mounting volume",))


# -- structures ---------------------------------------------------------------


def tag_ok(data: bytes, at: int) -> int:
    """Checks the tag at byte `at`; returns its identifier."""
    tag = data[at:at + 16]
    assert sum(tag[:4]) + sum(tag[5:]) & 0xFF == tag[4], f"tag checksum at {at}"
    ident, _version, _c, _r, _serial, crc, crc_len, _loc = struct.unpack("<HHBBHHHI", tag)
    assert readers_crc(data[at + 16:at + 16 + crc_len]) == crc, f"tag CRC at {at}"
    return ident


def readers_crc(buf: bytes) -> int:
    crc = 0
    for b in buf:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def udf_file_entries(data: bytes) -> tuple[int, dict]:
    """(partition start, {path: {"length", "extents": [(length, position)],
    "unique"}}) of every file, read by walking the UDF structures from the
    anchor at sector 256, every tag checked on the way."""
    anchor = 256 * SECTOR
    assert tag_ok(data, anchor) == 2
    main = struct.unpack_from("<I", data, anchor + 20)[0]
    pstart = None
    for i in range(16):
        at = (main + i) * SECTOR
        ident = tag_ok(data, at)
        if ident == 5:
            pstart = struct.unpack_from("<I", data, at + 188)[0]
        if ident == 8:
            break
    fsd = pstart * SECTOR
    assert tag_ok(data, fsd) == 256
    root = struct.unpack_from("<I", data, fsd + 404)[0]

    def read_fe(block):
        at = (pstart + block) * SECTOR
        assert tag_ok(data, at) == 261
        length = struct.unpack_from("<Q", data, at + 56)[0]
        ads_len = struct.unpack_from("<I", data, at + 172)[0]
        ads = [struct.unpack_from("<II", data, at + 176 + k) for k in range(0, ads_len, 8)]
        return length, ads, struct.unpack_from("<Q", data, at + 160)[0]

    out = {}

    def walk(block, prefix):
        length, ads, _ = read_fe(block)
        base = (pstart + ads[0][1]) * SECTOR
        pos = 0
        while pos < length:
            assert tag_ok(data, base + pos) == 257
            chars, lid = data[base + pos + 18], data[base + pos + 19]
            icb = struct.unpack_from("<I", data, base + pos + 24)[0]
            name = data[base + pos + 38:base + pos + 38 + lid]
            pos += (38 + lid + 3) & ~3
            if not lid:
                continue
            text = name[1:].decode("latin-1") if name[0] == 8 else name[1:].decode("utf-16-be")
            path = f"{prefix}{text}"
            if chars & 2:
                walk(icb, path + "/")
            else:
                flen, fads, unique = read_fe(icb)
                out[path] = {"length": flen, "extents": fads, "unique": unique}

    walk(root, "")
    return pstart, out


def test_udfinfo_accepts_the_volume(built):
    tool = shutil.which("udfinfo")
    if tool is None:
        pytest.fail("reader udfinfo is missing: apt-get install udftools")
    img, expected, _ = built("udf")
    proc = subprocess.run([tool, str(img)], capture_output=True, text=True)
    assert proc.returncode == 0 and proc.stderr == "", proc.stderr
    info = dict(line.split("=", 1) for line in proc.stdout.splitlines() if "=" in line)
    files = sum(1 for e in expected.values() if e.type == "f")
    dirs = sum(1 for e in expected.values() if e.type == "d") + 1
    assert (info["numfiles"], info["numdirs"]) == (str(files), str(dirs))
    assert info["udfrev"] == "1.02" and info["integrity"] == "closed"
    assert info["lvid"] == "CDROM" and info["impid"] == "*quorvel"


@pytest.mark.parametrize("build, padded", [("udf", True), ("udf-no-pad", False)])
def test_layout_of_anchors_sequences_and_partition(built, build, padded):
    img, _, _ = built(build)
    data = img.read_bytes()
    sectors = len(data) // SECTOR
    assert len(data) % SECTOR == 0
    # Recognition sequence right after the set terminator.
    term = 16
    while data[term * SECTOR] != 255:
        term += 1
    for k, ident in enumerate([b"BEA01", b"NSR02", b"TEA01"]):
        assert data[(term + 1 + k) * SECTOR + 1:(term + 1 + k) * SECTOR + 6] == ident
    assert [tag_ok(data, s * SECTOR) for s in (32, 33, 34, 35, 36, 37)] == [1, 4, 5, 6, 7, 8]
    assert [tag_ok(data, s * SECTOR) for s in (48, 49, 50, 51, 52, 53)] == [1, 4, 5, 6, 7, 8]
    assert [tag_ok(data, s * SECTOR) for s in (64, 65)] == [9, 8]
    assert tag_ok(data, 256 * SECTOR) == 2
    start, length = struct.unpack_from("<II", data, 34 * SECTOR + 188)
    assert start == 257 and tag_ok(data, 257 * SECTOR) == 256
    end = start + length
    assert tag_ok(data, (sectors - 1) * SECTOR) == 2
    if padded:
        assert sectors % 16 == 0 and 16 <= sectors - end <= 31
        assert all(tag_ok(data, s * SECTOR) == 2 for s in range(end, sectors))
    else:
        assert end == sectors - 1
    # The logical volume descriptor's CRC covers 430 bytes.
    assert struct.unpack_from("<H", data, 35 * SECTOR + 10)[0] == 430
