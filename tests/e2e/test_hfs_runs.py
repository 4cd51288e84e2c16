"""-hfs in other kinds of runs: the image split into pieces or written to
standard output (the same bytes as one file), Macintosh names for the other
trees (-mac-name), an empty resource fork, and a later session whose HFS
volume holds that session's files."""

from __future__ import annotations

import hashlib
import os
import struct
from pathlib import Path

import pytest

import readers
from readers import SECTOR, build_image
from test_hfs import EPOCH, apple_file, finder_info, hfs_listing
from test_hfs_volume import Hfsutils, need_hfsutils


def digest(paths: list[Path]) -> str:
    """SHA-256 of the files put together, the version block (it records the
    command line, which names the output) blanked."""
    h = hashlib.sha256()
    head = b""
    for p in paths:
        with open(p, "rb") as f:
            while chunk := f.read(1 << 22):
                if len(head) < 24 * SECTOR:
                    take = 24 * SECTOR - len(head)
                    head, chunk = head + chunk[:take], chunk[take:]
                    if len(head) == 24 * SECTOR:
                        h.update(without_version_block(head))
                h.update(chunk)
    if len(head) < 24 * SECTOR:
        h.update(without_version_block(head))
    return h.hexdigest()


def without_version_block(data: bytes) -> bytes:
    for s in range(17, 24):
        if data[s * SECTOR:s * SECTOR + 4] == b"QVL ":
            return data[:s * SECTOR] + bytes(SECTOR) + data[(s + 1) * SECTOR:]
    raise AssertionError("no version block")


def hfs_names(image: Path, home: Path) -> set[str]:
    """The names hls shows in the root folder (invisible ones too)."""
    h = Hfsutils(image, home)
    try:
        return set(h.run("hls", "-1a").decode("latin-1").splitlines())
    finally:
        h.close()


@pytest.mark.parametrize("form", ["split", "stdout"])
def test_split_and_stdout_give_the_single_image(quorvel, tmp_path, form):
    """With -split-output the pieces (over 1 GiB: a sparse file of 1.1 GiB
    makes two) put together are the image one -o file gets; -o - writes it
    to standard output. hfsutils reads that image."""
    need_hfsutils()
    src = tmp_path / "tree"
    src.mkdir()
    (src / "a.txt").write_bytes(b"hello\n")
    if form == "split":
        with open(src / "big.bin", "wb") as f:
            f.truncate(1100 << 20)
    single, _ = build_image(quorvel, ["-quiet", "-hfs", "-R"], [src], tmp_path, out="single.iso", env=EPOCH)
    if form == "split":
        build_image(quorvel, ["-quiet", "-hfs", "-R", "-split-output"], [src], tmp_path, out="piece.iso", env=EPOCH)
        pieces = sorted(tmp_path.glob("piece.iso_*"))
        assert len(pieces) == 2
        assert digest(pieces) == digest([single])
        for p in pieces:
            p.unlink()
    else:
        other, _ = build_image(quorvel, ["-quiet", "-hfs", "-R", "-o", "-"], [src], tmp_path, out=None, env=EPOCH)
        assert other.stat().st_size == single.stat().st_size
        assert digest([other]) == digest([single])
    listing = hfs_listing(single, tmp_path / "home")
    assert "a.txt" in listing
    if form == "split":
        assert f" {1100 << 20} " in listing["big.bin"]


@pytest.mark.parametrize("mac_name", [True, False], ids=["mac-name", "without"])
def test_mac_name_names_every_tree(quorvel, tmp_path, mac_name):
    """The Macintosh name of a file's metadata (AppleDouble entry 3) is its
    HFS name either way; with -mac-name the Rock Ridge and Joliet names are
    that name too."""
    need_hfsutils()
    src = tmp_path / "tree"
    src.mkdir()
    (src / "unix.txt").write_bytes(b"data\n")
    (src / "._unix.txt").write_bytes(apple_file(0x00051607, [(3, b"Mac Name.txt"),
                                                              (9, finder_info(b"TEXT", b"ttxt"))]))
    (src / "plain.txt").write_bytes(b"plain\n")
    image, _ = build_image(quorvel, ["-quiet", "-hfs", "-osx-double", "-R", "-J",
                                     *(["-mac-name"] if mac_name else [])], [src], tmp_path, env=EPOCH)
    assert hfs_names(image, tmp_path / "home") == {"Mac Name.txt", "plain.txt", "Desktop DB", "Desktop DF"}
    want = {"Mac Name.txt", "plain.txt"} if mac_name else {"unix.txt", "plain.txt"}
    assert {p for p, e in readers.read_iso_info(image, "joliet").items() if e.type == "f"} == want
    # iso-info lists the associated (resource fork) record as well; it is
    # named with the Unix name, before the metadata was read.
    rock = {p for p, e in readers.read_iso_info(image, "rockridge").items() if e.type == "f"}
    assert rock == want | {"unix.txt"}


def root_records(image: Path) -> list[tuple[bytes, int, int]]:
    """(identifier, flags, data length) of the ISO 9660 root's records."""
    data = image.read_bytes()
    root = data[16 * SECTOR + 156:16 * SECTOR + 190]
    extent, size = struct.unpack_from("<I", root, 2)[0], struct.unpack_from("<I", root, 10)[0]
    out, at = [], extent * SECTOR
    end = at + size
    while at < end:
        length = data[at]
        if length == 0:
            at = (at // SECTOR + 1) * SECTOR
            continue
        rec = data[at:at + length]
        out.append((rec[33:33 + rec[32]], rec[25], struct.unpack_from("<I", rec, 10)[0]))
        at += length
    return out


def test_empty_resource_fork_leaves_an_empty_associated_entry(quorvel, tmp_path):
    """A "._" file whose resource fork entry is 0 bytes long still names the
    fork: the ISO 9660 tree holds an empty associated record beside the file
    (flag 0x04, the same name), and HFS shows the file with an empty
    resource fork and the Finder information."""
    need_hfsutils()
    src = tmp_path / "tree"
    src.mkdir()
    (src / "app").write_bytes(b"the data fork\n")
    (src / "._app").write_bytes(apple_file(0x00051607, [(9, finder_info(b"APPL", b"Quor")), (2, b"")]))
    image, _ = build_image(quorvel, ["-quiet", "-hfs", "-osx-double"], [src], tmp_path, env=EPOCH)
    app = [(flags, size) for ident, flags, size in root_records(image) if ident == b"APP.;1"]
    assert sorted(app) == [(0x00, 14), (0x04, 0)]
    h = Hfsutils(image, tmp_path / "home")
    try:
        got = h.macbinary(b"app", tmp_path / "mb.bin")
    finally:
        h.close()
    assert (got["type"], got["creator"], got["data"], got["rsrc"]) == (b"APPL", b"Quor", b"the data fork\n", b"")


def test_later_session_has_its_own_files_in_hfs(quorvel, tmp_path):
    """A session added with -M and -C and -hfs: the warning, and an HFS
    volume at the session's start (where a Macintosh looks for the last
    session's volume) with the files this session wrote, not the ones it
    keeps from the previous session. hfsutils reads the disc from that
    sector on; the kernel's iso9660 driver reads the whole disc."""
    need_hfsutils()
    first = tmp_path / "first"
    first.mkdir()
    (first / "a.txt").write_bytes(b"one\n")
    (first / "keep.bin").write_bytes(os.urandom(5000))
    disc, _ = build_image(quorvel, ["-quiet", "-R"], [first], tmp_path, out="disc.iso", env=EPOCH)
    start = disc.stat().st_size // SECTOR
    second = tmp_path / "second"
    second.mkdir()
    (second / "a.txt").write_bytes(b"changed\n")
    (second / "new.txt").write_bytes(b"new\n")
    os.link(first / "keep.bin", second / "keep.bin")
    session, proc = build_image(quorvel, ["-hfs", "-R", "-M", disc, "-C", f"0,{start}"], [second], tmp_path,
                                out="session.iso", env=EPOCH)
    assert "Warning: files from previous sessions will not be included in the HFS volume.\n" in proc.stderr_text
    assert hfs_names(session, tmp_path / "home") == {"a.txt", "new.txt", "Desktop DB", "Desktop DF"}
    h = Hfsutils(session, tmp_path / "home")
    try:
        assert h.macbinary(b"a.txt", tmp_path / "mb.bin")["data"] == b"changed\n"
    finally:
        h.close()
    whole = tmp_path / "whole.iso"
    whole.write_bytes(disc.read_bytes() + session.read_bytes())
    tree = readers.read_kernel(whole, opts=f"sbsector={start}", variant="rockridge").tree
    assert {p for p, e in tree.items() if e.type == "f"} == {"a.txt", "keep.bin", "new.txt"}
    assert tree["keep.bin"].md5 == readers.md5_file(first / "keep.bin")
