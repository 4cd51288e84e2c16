"""Joliet images read back through their Joliet view by every reader.

The Joliet tree must show the source tree with the source names (forbidden
characters as "_", names cut to 64 characters, 103 with -joliet-long), the
same sizes and contents, directories moved for ISO 9660 depth at their true
place, and nothing hidden with -hide-joliet. The path tables are checked
against the directories by a small parser of their own.
"""

from __future__ import annotations

import hashlib
import re
import struct
from pathlib import Path

import pytest

import readers
from fixtures import Dir, ucs2_names, write_tree
from readers import SECTOR, build_image, expected_tree

LONG_80 = "long-" + "x" * 70 + ".text"          # 80 characters
LONG_110 = "longer-" + "y" * 98 + ".text"       # 110 characters

TREE = {
    "readme.txt": "read me\n",
    "Mixed Case Name.TXT": "mixed\n",
    "names with spaces/inner file.txt": "inner\n",
    "semi;colon.txt": "semicolon\n",
    "star*.txt": "star\n",
    "caf\u00e9.txt".encode("latin-1").decode("utf-8", "surrogateescape"): "latin-1 name\n",
    LONG_80: "eighty\n",
    LONG_110: "one hundred and ten\n",
    "sizes/zero": 0,
    "sizes/one": 1,
    "sizes/sector": 2048,
    "sizes/more": 5000,
    "empty": Dir(),
    # Enough records of 98 bytes to fill four sectors of one directory.
    **{f"many/file_{i:03d}_with_a_longer_name.txt": f"{i}\n" for i in range(80)},
    "hide_me.txt": "not in Joliet\n",
    "hidden_dir/inside.txt": "not in Joliet either\n",
}
HIDDEN = ["hide_me.txt", "hidden_dir"]
HIDE_ARGS = ["-hide-joliet", "hide_me.txt", "-hide-joliet", "hidden_dir"]

# Ten nested directories: below depth 7 they move into the relocation
# directory of the ISO 9660 tree, but Joliet shows them in place.
DEEP = {
    "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/leaf.txt": "ten levels down\n",
    "d1/d2/d3/d4/d5/d6/d7/d8/mid.txt": "eight levels down\n",
    "d1/d2/d3/d4/d5/d6/d7/d8/d9/sibling/s.txt": "beside d10\n",
    "d1/top.txt": "top\n",
    "other/o.txt": "other\n",
}

BUILDS = {
    # name: (tree, options, Joliet name limit, omitted)
    "joliet": ("tree", ["-J", *HIDE_ARGS], 64, HIDDEN),
    "joliet-rr": ("tree", ["-J", "-R", *HIDE_ARGS], 64, HIDDEN),
    "joliet-long": ("tree", ["-J", "-joliet-long", *HIDE_ARGS], 103, HIDDEN),
    # Translation tables in the ISO 9660 tree only.
    "trans-tbl": ("tree", ["-J", "-T", "-hide-joliet-trans-tbl", *HIDE_ARGS], 64, HIDDEN),
    "deep-rr": ("deep", ["-J", "-R"], 64, []),
    "deep": ("deep", ["-J"], 64, []),
}


@pytest.fixture(scope="module")
def work(tmp_path_factory) -> Path:
    base = tmp_path_factory.mktemp("joliet")
    write_tree(base / "tree", TREE)
    write_tree(base / "deep", DEEP)
    return base


@pytest.fixture(scope="module")
def built(quorvel, work):
    """built(name) -> (image, expected Joliet tree), each build made once."""
    cache: dict = {}

    def build(name: str):
        if name not in cache:
            tree, options, limit, omit = BUILDS[name]
            img, _ = build_image(quorvel, ["-quiet", *options], [tree], work, f"{name}.iso")
            cache[name] = (img, expected_tree(work / tree, ucs2_names(limit), omit=omit,
                                              variant="joliet"))
        return cache[name]

    return build


# -- the tree as readers see it --------------------------------------------


def assert_joliet_readers_agree(img, expected, kernel: bool = False, kernel_opts: str | None = None) -> None:
    """readers.assert_all_readers_agree for the Joliet view, except that the
    contents of the files iso-info lists are read at the extent and length it
    shows: iso-read looks paths up in the ISO 9660 tree only, so it cannot
    fetch a file by a Joliet name that differs from the ISO 9660 one.
    kernel_opts replaces the Joliet view's mount options (e.g. an iocharset)."""
    v = readers.variant_of("joliet")
    results = readers.read_all(img, v, kernel=kernel, kernel_opts=kernel_opts)
    data = Path(img).read_bytes()
    for e in results.get("iso-info", {}).values():
        if e.type == "f" and e.md5 == "MISSING" and e.extent is not None:
            e.md5 = hashlib.md5(data[e.extent * SECTOR:e.extent * SECTOR + e.size]).hexdigest()
    trees, diffs = {}, []
    for label, res in results.items():
        tree = res.tree if isinstance(res, readers.KernelResult) else res
        trees[label] = tree
        diffs += readers.compare_trees(readers.joliet_limits(label, expected), tree,
                                       readers.BASIC_FIELDS + v.fields, label)
        if isinstance(res, readers.KernelResult):
            diffs += [f"[kernel] logged: {line}" for line in readers.kernel_complaints(res.kernel_lines)]
    labels = sorted(trees)
    for a, b in zip(labels, labels[1:]):
        for path in sorted(trees[a].keys() & trees[b].keys()):
            ea, eb = trees[a][path].extent, trees[b][path].extent
            if ea is not None and eb is not None and ea != eb:
                diffs.append(f"[{a} vs {b}] {path}: extent {ea} vs {eb}")
    assert not diffs, f"readers disagree with the source tree (Joliet view of {img}):\n  " + "\n  ".join(diffs)


@pytest.mark.parametrize("build", list(BUILDS))
def test_readers_see_the_source_tree_in_joliet(built, build):
    img, expected = built(build)
    assert_joliet_readers_agree(img, expected)


@pytest.mark.kernel
@pytest.mark.parametrize("build", list(BUILDS))
def test_kernel_sees_the_joliet_tree_without_warnings(built, build):
    img, expected = built(build)
    assert_joliet_readers_agree(img, expected, kernel=True)


def test_hidden_entries_stay_in_the_iso9660_tree(built):
    img, _ = built("joliet")
    tree = readers.read_pycdlib(img, "iso9660")
    assert "HIDE_ME.TXT" in tree and "HIDDEN_D/INSIDE.TXT" in tree, sorted(tree)


def test_deep_directories_are_relocated_in_iso9660_only(built):
    img, _ = built("deep-rr")
    plain = readers.read_pycdlib(img, "iso9660")
    assert "RR_MOVED/D8/MID.TXT" in plain, sorted(plain)
    joliet = readers.read_pycdlib(img, "joliet")
    assert "d1/d2/d3/d4/d5/d6/d7/d8/mid.txt" in joliet
    assert not any(p.startswith("rr_moved") for p in joliet), sorted(joliet)


def test_gbk_pairs_become_one_character(quorvel, tmp_path):
    name = b"\xb0\xa1\xb0\xc9.txt".decode("utf-8", "surrogateescape")  # GBK for U+554A U+5427
    write_tree(tmp_path / "gbk", {name: "gbk\n", "plain.txt": "plain\n"})
    img, _ = build_image(quorvel, ["-quiet", "-J", "-gbk4win-filenames"], ["gbk"], tmp_path, "gbk.iso")
    shown = {name: "\u554a\u5427.txt", "plain.txt": "plain.txt"}
    expected = expected_tree(tmp_path / "gbk", lambda rel, _n, _d: shown[rel], variant="joliet")
    assert_joliet_readers_agree(img, expected)


# -- volume descriptor and path tables --------------------------------------


def _supplementary_descriptor(data: bytes) -> bytes:
    sector = 16
    while data[sector * SECTOR + 1:sector * SECTOR + 6] == b"CD001":
        vd = data[sector * SECTOR:(sector + 1) * SECTOR]
        if vd[0] == 2:
            return vd
        if vd[0] == 255:
            break
        sector += 1
    raise AssertionError("no supplementary volume descriptor")


@pytest.mark.parametrize("level, letter", [(None, b"E"), ("1", b"@"), ("2", b"C"), ("3", b"E")])
def test_descriptor_announces_ucs2(quorvel, work, level, letter):
    copyright = "COPYRIGHT_NOTICE_OF_THIS_DISC.TXT"
    options = ["-quiet", "-J", "-copyright", copyright] + (["-ucs-level", level] if level else [])
    img, _ = build_image(quorvel, options, ["deep"], work, f"ucs{level}.iso")
    vd = _supplementary_descriptor(img.read_bytes())
    assert vd[88:92] == b"%/" + letter + b"\0"
    assert vd[40:72] == "CDROM".ljust(16).encode("utf-16-be")
    assert vd[8:40] == "Win32".ljust(16).encode("utf-16-be")
    # 37-byte fields: 18 UCS-2 characters and a zero byte.
    assert vd[702:739] == copyright[:18].encode("utf-16-be") + b"\0"
    assert vd[739:776] == (" " * 18).encode("utf-16-be") + b"\0"


def _path_table(data: bytes, vd: bytes, big_endian: bool) -> list[tuple[str, int, int]]:
    """[(name, extent, parent number)] of the L or M table the descriptor names."""
    size = struct.unpack_from("<I", vd, 132)[0]
    where = struct.unpack_from(">I", vd, 148)[0] if big_endian else struct.unpack_from("<I", vd, 140)[0]
    table = data[where * SECTOR:where * SECTOR + size]
    order = ">" if big_endian else "<"
    records, p = [], 0
    while p < size:
        length = table[p]
        extent, parent = struct.unpack_from(order + "IH", table, p + 2)
        name = table[p + 8:p + 8 + length]
        records.append((name.decode("utf-16-be") if name != b"\0" else "", extent, parent))
        p += 8 + length + (length & 1)
    assert p == size
    return records


@pytest.mark.parametrize("build", ["joliet", "deep-rr"])
def test_path_tables_match_the_directories(built, build):
    img, expected = built(build)
    data = img.read_bytes()
    vd = _supplementary_descriptor(data)
    little, big = _path_table(data, vd, False), _path_table(data, vd, True)
    assert little == big
    assert little[0] == ("", struct.unpack_from("<I", vd, 156 + 2)[0], 1)

    # Path of each record from its parents; parents come first, and each
    # level is sorted by parent number, then by name.
    paths = [""]
    for number, (name, _extent, parent) in enumerate(little[1:], start=2):
        assert 1 <= parent < number
        paths.append(f"{paths[parent - 1]}/{name}".lstrip("/"))
    keys = [(paths[p - 1].count("/") + (p > 1), p, n.encode("utf-16-be"))
            for (n, _e, p) in little[1:]]
    assert keys == sorted(keys)
    assert sorted(paths[1:]) == sorted(p for p, e in expected.items() if e.type == "d")

    # Every record points at its directory: pycdlib's Joliet records agree.
    import pycdlib
    iso = pycdlib.PyCdlib()
    iso.open(str(img))
    try:
        for path, (_name, extent, _parent) in zip(paths, little):
            assert iso.get_record(joliet_path="/" + path).extent_location() == extent, path
    finally:
        iso.close()


# -- name clashes -----------------------------------------------------------


def test_names_alike_in_64_characters_end_the_run(quorvel, tmp_path):
    common = "n" * 64
    write_tree(tmp_path / "clash", {f"{common}-one": "1\n", f"{common}-two": "2\n", "ok": "ok\n"})
    _, proc = build_image(quorvel, ["-quiet", "-J"], ["clash"], tmp_path, "clash.iso", check=False)
    assert proc.returncode == 255
    assert " have the same Joliet name\n" in proc.stderr_text
    assert proc.stderr_text.endswith("Joliet tree sort failed.\n"), proc.stderr_text

    img, _ = build_image(quorvel, ["-quiet", "-J", "-joliet-long"], ["clash"], tmp_path, "long.iso")
    expected = expected_tree(tmp_path / "clash", ucs2_names(103), variant="joliet")
    assert_joliet_readers_agree(img, expected)


def test_names_alike_only_after_mapping_are_a_clash(quorvel, tmp_path):
    # "a*" and "a?" are both recorded as "a_": one name twice in a directory,
    # of which readers that index by name show one.
    write_tree(tmp_path / "alike", {"a*": "star\n", "a?": "question\n"})
    img, proc = build_image(quorvel, ["-quiet", "-J"], ["alike"], tmp_path, "alike.iso", check=False)
    assert proc.returncode == 255
    assert re.search(r"Error: alike/a[*?] and alike/a[*?] have the same Joliet name\n", proc.stderr_text)