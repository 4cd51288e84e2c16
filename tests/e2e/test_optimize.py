"""Identical contents stored once (-optimize), read back by every reader."""

from __future__ import annotations

import re
from pathlib import Path

import pytest

import readers
from fixtures import HardLink, pattern_bytes, write_tree
from readers import SECTOR, assert_all_readers_agree, build_image, expected_tree

# A real MD5 collision (Wang et al., 2004): two different 128-byte blocks
# with one MD5 digest. Sharing by size and MD5 alone would lose one of them.
COLLISION_A = bytes.fromhex(
    "d131dd02c5e6eec4693d9a0698aff95c2fcab58712467eab4004583eb8fb7f89"
    "55ad340609f4b30283e488832571415a085125e8f7cdc99fd91dbdf280373c5b"
    "d8823e3156348f5bae6dacd436c919c6dd53e2b487da03fd02396306d248cda0"
    "e99f33420f577ee8ce54b67080a80d1ec69821bcb6a8839396f9652b6ff72a70")
COLLISION_B = bytes.fromhex(
    "d131dd02c5e6eec4693d9a0698aff95c2fcab50712467eab4004583eb8fb7f89"
    "55ad340609f4b30283e4888325f1415a085125e8f7cdc99fd91dbd7280373c5b"
    "d8823e3156348f5bae6dacd436c919c6dd53e23487da03fd02396306d248cda0"
    "e99f33420f577ee8ce54b67080280d1ec69821bcb6a8839396f965ab6ff72a70")

SIZES = [1, 2047, 2048, 2049, 32769, 100000]
ORIGINALS = {f"orig/f{n}.bin": pattern_bytes(n, f"content {n}") for n in SIZES}
# Every original has a copy under another name in another directory; one
# has two more, one of them deeper down.
COPIES = {f"copies/c{n}.dat": ORIGINALS[f"orig/f{n}.bin"] for n in SIZES}
COPIES["copies/deep/again.dat"] = ORIGINALS["orig/f2048.bin"]
COPIES["orig/zagain.bin"] = ORIGINALS["orig/f2048.bin"]
TREE = {
    **ORIGINALS,
    **COPIES,
    # Same size as a copied file, other content: stays apart.
    "other/f2048.bin": pattern_bytes(2048, "not the same"),
    "other/empty1": b"",
    "copies/empty2": b"",
    "clash/md5a.bin": COLLISION_A,
    "clash/md5b.bin": COLLISION_B,
}
COPY_SECTORS = sum(-(-len(data) // SECTOR) for data in COPIES.values())

HARD_LINKS = {
    "hl/orig.dat": pattern_bytes(5000, "linked"),
    "hl/link.dat": HardLink("hl/orig.dat"),
    "hl/copy.dat": pattern_bytes(5000, "linked"),
    "hl/copylink.dat": HardLink("hl/copy.dat"),
}

PROGRESS = re.compile(r"\r\[(\d{5})\]")


@pytest.fixture(scope="module")
def work(tmp_path_factory) -> Path:
    base = tmp_path_factory.mktemp("optimize")
    write_tree(base / "src", TREE)
    write_tree(base / "hl", HARD_LINKS)
    return base


def _extents(img, view: str) -> dict[str, readers.Entry]:
    return readers.read_pycdlib(img, view)


def _assert_shared_by_content(tree: dict[str, readers.Entry]) -> None:
    """Equal contents have one extent, different contents different ones."""
    by_md5: dict[tuple, set[int]] = {}
    for path, e in tree.items():
        # The collision pair has one MD5 by design: checked on its own.
        if e.type == "f" and e.size and not path.upper().startswith("CLASH/"):
            by_md5.setdefault((e.md5, e.size), set()).add(e.extent)
    spread = {k: v for k, v in by_md5.items() if len(v) != 1}
    assert spread == {}, f"one content at several extents: {spread}"
    extents = [next(iter(v)) for v in by_md5.values()]
    assert len(extents) == len(set(extents)), f"different contents share an extent: {by_md5}"


@pytest.mark.kernel
@pytest.mark.parametrize("args, views", [
    ([], ["iso9660"]),
    (["-R", "-J"], ["rockridge", "joliet"]),
], ids=["plain", "rock-joliet"])
def test_copies_share_one_extent_and_every_reader_sees_every_file(quorvel, work, args, views):
    img, proc = build_image(quorvel, ["-quiet", "-optimize", "-l", *args], ["src"], work,
                            f"opt{len(args)}.iso")
    for view in views:
        mapping = readers.iso_names(level=2) if view == "iso9660" else None
        expected = expected_tree(work / "src", mapping, variant=view)
        assert_all_readers_agree(img, expected, view, kernel=True)
        _assert_shared_by_content(_extents(img, view))
    # Both halves of the MD5 collision keep their own data (their MD5 cannot
    # tell them apart, so the bytes are read at their extents).
    tree = {p.lower(): e for p, e in _extents(img, views[-1]).items()}
    data = img.read_bytes()
    for name, want in (("md5a.bin", COLLISION_A), ("md5b.bin", COLLISION_B)):
        start = tree[f"clash/{name}"].extent * SECTOR
        assert data[start:start + len(want)] == want, name
    # Every non-empty file is digested once, the first numbered 00001.
    counts = [int(n) for n in PROGRESS.findall(proc.stderr_text)]
    files = sum(1 for data in TREE.values() if data)
    assert counts == list(range(1, files + 1)), proc.stderr_text
    assert proc.stderr_text.count("Scanning the Source files: (using MD5 Technology!)\n") == 1


def test_image_is_smaller_by_the_copies_and_print_size_agrees(quorvel, work):
    plain, _ = build_image(quorvel, ["-quiet", "-l", "-no-pad"], ["src"], work, "plain.iso")
    shared, proc = build_image(quorvel, ["-quiet", "-l", "-no-pad", "-optimize"], ["src"], work,
                               "shared.iso")
    assert proc.stdout_text == ""
    saved = (plain.stat().st_size - shared.stat().st_size) // SECTOR
    assert saved == COPY_SECTORS
    padded, _ = build_image(quorvel, ["-quiet", "-l", "-optimize"], ["src"], work, "padded.iso")
    size = padded.stat().st_size
    padded.unlink()
    _, proc = build_image(quorvel, ["-quiet", "-l", "-optimize", "-print-size"], ["src"], work,
                          "padded.iso")
    assert proc.stdout_text == f"{size // SECTOR}\n"
    assert not padded.exists()
    # Without the option nothing of the sharing is printed.
    _, proc = build_image(quorvel, ["-l"], ["src"], work, "none.iso")
    assert "duplicate" not in proc.stderr_text and "MD5" not in proc.stderr_text


@pytest.mark.parametrize("extra, digested", [([], 4), (["-cache-inodes"], 3)],
                         ids=["names", "cache-inodes"])
def test_hard_links_and_copies_share_one_extent(quorvel, work, extra, digested):
    """With -cache-inodes a hard link of a placed file is resolved without a
    digest; a hard link of a sharing file is digested and shares too."""
    img, proc = build_image(quorvel, ["-quiet", "-optimize", "-R", *extra], ["hl"], work,
                            f"hl{len(extra)}.iso")
    assert_all_readers_agree(img, expected_tree(work / "hl", variant="rockridge"), "rockridge")
    tree = _extents(img, "iso9660")
    extents = {e.extent for e in tree.values() if e.type == "f"}
    assert len(extents) == 1, tree
    assert len(PROGRESS.findall(proc.stderr_text)) == digested, proc.stderr_text


def test_sorted_placement_keeps_copies_with_their_data(quorvel, work, tmp_path):
    # Whichever name of a content is met first holds the data (the scan
    # follows the directory order of the source file system); a weight on
    # any name moves the one copy to the front, and all names point at it.
    weights = tmp_path / "weights"
    weights.write_text(f"{work}/src/copies/c2048.dat 10\n")
    img, _ = build_image(quorvel, ["-quiet", "-l", "-optimize", "-sort", weights], [work / "src"],
                         tmp_path, "sorted.iso")
    tree = _extents(img, "iso9660")
    first = min(e.extent for e in tree.values() if e.type == "f" and e.size)
    at_front = sorted(p for p, e in tree.items() if e.type == "f" and e.extent == first)
    assert at_front == ["COPIES/C2048.DAT", "COPIES/DEEP/AGAIN.DAT", "ORIG/F2048.BIN",
                        "ORIG/ZAGAIN.BIN"], at_front
    assert_all_readers_agree(img, expected_tree(work / "src", readers.iso_names(level=2)),
                             "iso9660")
    _assert_shared_by_content(tree)


def test_image_on_standard_output_carries_no_messages(quorvel, work):
    img, proc = build_image(quorvel, ["-quiet", "-l", "-optimize"], ["src"], work, out=None)
    assert "Start duplicate file check, this may take a while.\n" in proc.stderr_text
    assert_all_readers_agree(img, expected_tree(work / "src", readers.iso_names(level=2)),
                             "iso9660")
