"""Adding sessions to a disc: -M (the disc so far) and -C (where the last
session starts, where the new one starts).

Each new session is placed at its start sector of the same disc file, as a
recorder does, and the kernel mounts it with sbsector=N: it must show the
merged tree (kept, changed, new and deleted files) with the right contents.
A small walker of this file reads the new session's own directory records
to check that unchanged files point into the old session (their data is not
written again) while changed and new files lie in the new one. Old sessions
must stay readable by iso-info and pycdlib. Hostile previous sessions (made
by patching a real one) must end the run with a message and a non-zero
status.
"""

from __future__ import annotations

import os
import shutil
import struct
from pathlib import Path

import pytest

import readers
from fixtures import write_tree
from readers import SECTOR, build_image, compare_trees, expected_tree

FIELDS = ("type", "size", "md5")

FIRST = {
    "a.txt": "one\n",
    "keep.txt": 5000,
    "d/k.txt": 3000,
    "e/g.txt": "gone later\n",
    "e/f/h.txt": "deeper, gone later\n",
}


# --------------------------------------------------------------------------
# The disc: a file that grows by one session at a time


class Disc:
    def __init__(self, quorvel, tmp: Path):
        self.quorvel, self.tmp = quorvel, tmp
        self.path = tmp / "disc.iso"
        self.starts: list[int] = []

    @property
    def sectors(self) -> int:
        return self.path.stat().st_size // SECTOR if self.path.exists() else 0

    def add(self, args, source: Path, check: bool = True):
        """Makes the next session of source and puts it at the end of the disc."""
        out = self.tmp / f"session{len(self.starts) + 1}.iso"
        extra = []
        if self.starts:
            extra = ["-M", self.path, "-C", f"{self.starts[-1]},{self.sectors}"]
        _, proc = build_image(self.quorvel, ["-quiet", *args, *extra], [source], self.tmp, out=out,
                              check=check)
        if proc.returncode != 0:
            return proc
        start = self.sectors
        with open(self.path, "ab") as disc:
            disc.write(out.read_bytes())
        self.starts.append(start)
        return proc


def overlay(tmp: Path, name: str, *sources: Path) -> Path:
    """The tree a merged session should show: later sources win."""
    root = tmp / name
    for src in sources:
        shutil.copytree(src, root, dirs_exist_ok=True, copy_function=shutil.copy2)
    return root


def next_tree(tmp: Path, name: str, previous: Path, changes: dict, remove=()) -> Path:
    """A copy of previous (times kept) with files changed, added or removed."""
    root = tmp / name
    shutil.copytree(previous, root, copy_function=shutil.copy2)
    for rel in remove:
        p = root / rel
        shutil.rmtree(p) if p.is_dir() else p.unlink()
    write_tree(root, changes)
    return root


# --------------------------------------------------------------------------
# Reading one session's own records


def both32(value: int) -> bytes:
    return struct.pack("<I", value) + struct.pack(">I", value)


def session_records(disc: bytes, start: int) -> dict[str, tuple[int, int, bool]]:
    """{ISO path: (extent, size, is_dir)} of the session at start."""
    pvd = (start + 16) * SECTOR
    assert disc[pvd + 1:pvd + 6] == b"CD001"
    out: dict[str, tuple[int, int, bool]] = {}

    def walk(extent: int, size: int, prefix: str):
        for _, rec in directory(disc, extent, size):
            ident = rec[33:33 + rec[32]]
            if ident in (b"\0", b"\1"):
                continue
            name = ident.decode("latin-1").split(";")[0]
            ext, length = struct.unpack_from("<I", rec, 2)[0], struct.unpack_from("<I", rec, 10)[0]
            is_dir = bool(rec[25] & 2)
            out[prefix + name] = (ext, length, is_dir)
            if is_dir:
                walk(ext, length, prefix + name + "/")

    root = disc[pvd + 156:pvd + 190]
    walk(struct.unpack_from("<I", root, 2)[0], struct.unpack_from("<I", root, 10)[0], "")
    return out


def directory(disc: bytes, extent: int, size: int):
    """(byte position, record bytes) of each record of a directory."""
    pos, end = extent * SECTOR, extent * SECTOR + size
    while pos < end:
        length = disc[pos]
        if length == 0:
            pos = (pos // SECTOR + 1) * SECTOR
            continue
        yield pos, disc[pos:pos + length]
        pos += length


def rr_links(rec: bytes):
    """(signature, sector) of the CL and PL entries of one record's area."""
    n = rec[32]
    at = 33 + n + (1 - n % 2)
    while at + 4 <= len(rec) and rec[at + 2] >= 4:
        if rec[at:at + 2] in (b"CL", b"PL"):
            yield rec[at:at + 2], struct.unpack_from("<I", rec, at + 4)[0]
        at += rec[at + 2]


def kernel_tree(disc: Path, start: int, opts: str, variant: str) -> readers.Tree:
    result = readers.read_kernel(disc, opts=f"sbsector={start}" + (f",{opts}" if opts else ""),
                                 variant=variant)
    assert readers.kernel_complaints(result.kernel_lines) == [], result.stderr
    return {p: e for p, e in result.tree.items() if p.rsplit("/", 1)[-1].lower() != "trans.tbl"}


def assert_same(expected: readers.Tree, actual: readers.Tree, label: str):
    diffs = compare_trees(expected, actual, FIELDS, label)
    assert diffs == [], "\n".join(diffs)


# --------------------------------------------------------------------------
# The proofs


# Each view the kernel can show: Rock Ridge names from NM, Joliet names with
# the old names from the old translation tables, plain names (lower-cased by
# the kernel) likewise.
VIEWS = [
    pytest.param(["-R", "-J"], "", "rockridge", id="rock-ridge"),
    pytest.param(["-J", "-T"], "norock", "joliet", id="joliet"),
    pytest.param(["-T"], "norock,nojoliet", "rockridge", id="plain"),
]


@pytest.mark.kernel
@pytest.mark.parametrize("args,opts,variant", VIEWS)
def test_second_session_shows_the_merged_tree(quorvel, tmp_path, args, opts, variant):
    first = write_tree(tmp_path / "s1", FIRST)
    second = next_tree(tmp_path, "s2", first, {"a.txt": "changed, and longer\n", "new.txt": "new\n",
                                               "d/n.txt": 7000}, remove=["e"])
    disc = Disc(quorvel, tmp_path)
    disc.add(args, first)
    session1 = disc.path.read_bytes()
    proc = disc.add(args, second)
    n = disc.starts[1]
    found = "Rock Ridge signatures found\n" if "-R" in args else "NO Rock Ridge present\n"
    assert found in proc.stderr_text, proc.stderr_text

    merged = overlay(tmp_path, "merged", first, second)
    assert_same(expected_tree(merged), kernel_tree(disc.path, n, opts, variant), "kernel")

    # Unchanged and deleted files keep their old sectors; changed and new
    # files (and every directory) lie in the new session.
    records = session_records(disc.path.read_bytes(), n)
    old = {p: r for p, r in records.items() if r[0] < n and not r[2]}
    assert {"KEEP.TXT", "D/K.TXT", "E/G.TXT", "E/F/H.TXT"} <= old.keys(), records
    for path in ("A.TXT", "NEW.TXT", "D/N.TXT"):
        assert records[path][0] >= n, (path, records[path])
    assert all(r[0] >= n for r in records.values() if r[2]), records
    if "-T" in args:
        # A directory carried over whole keeps its old table; one with a
        # changed entry gets a new table.
        assert records["E/TRANS.TBL"][0] < n and records["E/F/TRANS.TBL"][0] < n, records
        assert records["TRANS.TBL"][0] >= n and records["D/TRANS.TBL"][0] >= n, records
    assert disc.path.read_bytes()[:n * SECTOR] == session1


@pytest.mark.kernel
def test_three_sessions_and_old_session_still_readable(quorvel, tmp_path):
    first = write_tree(tmp_path / "s1", {**FIRST, "long name of a file.txt": "long\n"})
    second = next_tree(tmp_path, "s2", first, {"two.txt": "two\n", "a.txt": "second a\n"}, remove=["e/f"])
    third = next_tree(tmp_path, "s3", second, {"three/t.txt": 4096, "d/k.txt": "rewritten\n"},
                      remove=["keep.txt"])
    disc = Disc(quorvel, tmp_path)
    for tree in (first, second, third):
        disc.add(["-R", "-J"], tree)

    merged = overlay(tmp_path, "merged", first, second, third)
    assert_same(expected_tree(merged), kernel_tree(disc.path, disc.starts[2], "", "rockridge"), "kernel")
    records = session_records(disc.path.read_bytes(), disc.starts[2])
    assert records["KEEP.TXT"][0] < disc.starts[1]  # from session 1, carried twice
    assert disc.starts[1] <= records["TWO.TXT"][0] < disc.starts[2]  # from session 2
    assert records["D/K.TXT"][0] >= disc.starts[2]

    # Readers that look at the first session see it as it was.
    want = expected_tree(first)
    assert_same(want, readers.read_iso_info(disc.path, "rockridge"), "iso-info")
    assert_same(want, readers.read_pycdlib(disc.path, "rockridge"), "pycdlib")


DEEP = "x1/x2/x3/x4/x5/x6/x7/x8/x9"


@pytest.mark.kernel
@pytest.mark.parametrize("first_args", [["-R"], ["-R", "-hide-rr-moved"]], ids=["same", "renamed"])
def test_session_over_relocated_deep_trees(quorvel, tmp_path, first_args):
    """One deep tree stays in the new scan (relocated again), the other is
    only in the old session: its relocated part is carried over and its
    links are pointed at the new directory sectors, also when the old
    relocation directory had another name."""
    first = write_tree(tmp_path / "s1", {f"{DEEP}/f.txt": "deep\n", f"{DEEP}/g.txt": 3000,
                                         f"y/{DEEP}/h.txt": "other deep\n", "top.txt": "top\n"})
    second = next_tree(tmp_path, "s2", first, {f"{DEEP}/new.txt": "new deep\n", "top.txt": "top 2\n"},
                       remove=["y"])
    disc = Disc(quorvel, tmp_path)
    disc.add(first_args, first)
    disc.add(["-R"], second)
    merged = overlay(tmp_path, "merged", first, second)
    shown = kernel_tree(disc.path, disc.starts[1], "", "rockridge")
    # The relocation directories themselves stay visible, empty: the kernel
    # hides the relocated directories in them (their RE entries).
    for name in {"rr_moved", ".rr_moved" if "-hide-rr-moved" in first_args else "rr_moved"}:
        assert shown.pop(name).type == "d"
    assert_same(expected_tree(merged), shown, "kernel")

    # Every CL link of the new session points at one of its own directories,
    # also those of the relocation carried over from session 1, and the PL
    # link of that directory points back at one of them. (With the renamed
    # relocation directory, the old copy of the relocated directory that
    # the new scan relocated again stays behind it, unlinked.)
    data = disc.path.read_bytes()
    n = disc.starts[1]
    records = session_records(data, n)
    dirs = {r[0] for r in records.values() if r[2]}
    pvd = (n + 16) * SECTOR
    dirs.add(struct.unpack_from("<I", data, pvd + 156 + 2)[0])
    targets = [sector for extent in dirs for _, rec in directory(data, extent, SECTOR)
               for signature, sector in rr_links(rec) if signature == b"CL"]
    assert len(targets) == 2 and set(targets) <= dirs, (targets, sorted(dirs))
    for target in targets:
        dotdot = list(directory(data, target, SECTOR))[1][1]
        assert [sector in dirs for signature, sector in rr_links(dotdot) if signature == b"PL"] == [True]


def test_check_session_reports_names_the_current_rules_change(quorvel, tmp_path):
    src = write_tree(tmp_path / "s1", {"a_long_file_name.txt": "x\n", "ok.txt": "y\n"})
    image, _ = build_image(quorvel, ["-quiet", "-l"], [src], tmp_path, out="s1.iso")
    _, proc = build_image(quorvel, ["-check-session", image], [], tmp_path, out=None, check=False)
    assert proc.returncode == 0, proc.stderr_text
    assert "Old session has illegal name 'A_LONG_FILE_NAME.TXT' length 20\n" in proc.stderr_text
    assert "New session will use    name 'A_LONG_F.TXT;1'\n" in proc.stderr_text
    assert "OK.TXT" not in proc.stderr_text


def test_previous_session_without_long_names(quorvel, tmp_path):
    """Neither Rock Ridge nor translation tables: old names are the ISO 9660
    identifiers without their version, and the run says so once."""
    first = write_tree(tmp_path / "s1", FIRST)
    second = next_tree(tmp_path, "s2", first, {"new.txt": "new\n"}, remove=["e"])
    disc = Disc(quorvel, tmp_path)
    disc.add([], first)
    proc = disc.add([], second)
    warning = ("Warning: Neither Rock Ridge (-R) nor TRANS.TBL (-T) \n"
               "name translations were found on previous session.\n"
               "ISO (8.3) file names have been used instead.\n")
    assert proc.stderr_text.count(warning) == 1, proc.stderr_text
    assert "NO Rock Ridge present\n" in proc.stderr_text
    records = session_records(disc.path.read_bytes(), disc.starts[1])
    assert records["E/G.TXT"][0] < disc.starts[1] and records["NEW.TXT"][0] >= disc.starts[1], records


def test_previous_session_that_cannot_be_opened(quorvel, tmp_path):
    src = write_tree(tmp_path / "s", {"a.txt": "a\n"})
    _, proc = build_image(quorvel, ["-M", tmp_path / "missing.iso", "-C", "0,100"], [src], tmp_path,
                          check=False)
    assert proc.returncode == 2, proc.stderr_text  # ENOENT
    assert f"No such file or directory. Unable to open previous session image {tmp_path}/missing.iso\n" \
        in proc.stderr_text


# --------------------------------------------------------------------------
# Hostile previous sessions


def pvd_root(img: bytearray) -> int:
    return 16 * SECTOR + 156


def root_dir(img: bytearray) -> tuple[int, int]:
    at = pvd_root(img)
    return struct.unpack_from("<I", img, at + 2)[0], struct.unpack_from("<I", img, at + 10)[0]


def record_named(img: bytearray, name: bytes) -> int:
    """Byte position of the root record whose identifier starts with name."""
    extent, size = root_dir(img)
    for pos, rec in directory(bytes(img), extent, size):
        if rec[33:33 + rec[32]].startswith(name):
            return pos
    raise AssertionError(f"no record {name!r}")


def area_of(img: bytearray, pos: int) -> int:
    n = img[pos + 32]
    return pos + 33 + n + (1 - n % 2)


def entry_in(img: bytearray, pos: int, signature: bytes) -> int:
    at, end = area_of(img, pos), pos + img[pos]
    while at + 4 <= end:
        if img[at:at + 2] == signature:
            return at
        at += img[at + 2]
    raise AssertionError(f"no {signature!r} entry")


def set_root_length(value):
    def patch(img):
        img[pvd_root(img)] = value
    return patch


def root_beyond_end(img):
    img[pvd_root(img) + 2:pvd_root(img) + 10] = both32(10 ** 6)


def record_length(value, last=False):
    def patch(img):
        extent, size = root_dir(img)
        positions = [p for p, _ in directory(bytes(img), extent, size)]
        img[positions[-1] if last else positions[2]] = value
    return patch


def susp_length_zero(img):
    pos = record_named(img, b"A.TXT")
    second = area_of(img, pos) + img[area_of(img, pos) + 2]
    img[second + 2] = 0


def ce_beyond_end(img):
    ce = entry_in(img, record_named(img, b"L"), b"CE")
    img[ce + 4:ce + 12] = both32(10 ** 6)


def ce_loop(img):
    ce = entry_in(img, record_named(img, b"L"), b"CE")
    sector, offset = struct.unpack_from("<I", img, ce + 4)[0], struct.unpack_from("<I", img, ce + 12)[0]
    img[ce + 20:ce + 28] = both32(28)
    part = sector * SECTOR + offset
    img[part:part + 28] = b"CE\x1c\x01" + both32(sector) + both32(offset) + both32(28)


def first_susp_length_zero(img):
    img[area_of(img, record_named(img, b"A.TXT")) + 2] = 0


def file_beyond_end(img):
    pos = record_named(img, b"A.TXT")
    img[pos + 2:pos + 10] = both32(10 ** 6)


def dir_contains_itself(img):
    extent, _ = root_dir(img)
    pos = record_named(img, b"D")
    img[pos + 2:pos + 10] = both32(extent)


def garbage(img):
    img[:] = bytes((i * 7919 + 13) % 251 for i in range(150 * SECTOR))


def truncated(img):
    del img[18 * SECTOR:]


HOSTILE = [
    pytest.param(garbage, "Unable to find previous session PVD", id="garbage"),
    pytest.param(truncated, "lies beyond the end of the image (18 sectors)", id="truncated"),
    pytest.param(lambda img: img.__delitem__(slice(10 * SECTOR, None)), " Read error on old image",
                 id="truncated-before-descriptor"),
    pytest.param(root_beyond_end, "the root directory at sector 1000000 lies beyond the end", id="root-beyond-end"),
    pytest.param(set_root_length(0), "root record of the descriptor at sector 16: directory record length 0",
                 id="root-length-0"),
    pytest.param(set_root_length(1), "directory record length 1 is shorter", id="root-length-1"),
    pytest.param(set_root_length(255), "directory record of 255 bytes runs past", id="root-length-255"),
    pytest.param(record_length(1), "directory record length 1 is shorter than the 34-byte minimum",
                 id="record-length-1"),
    pytest.param(record_length(255, last=True),
                 "Previous session: System Use entry \\x00\\x00 of length 0 at byte 182 of a 211-byte area\n",
                 id="record-length-255"),
    pytest.param(susp_length_zero, "of length 0 at byte", id="susp-length-0"),
    pytest.param(ce_beyond_end, "continuation area at sector 1000000 lies beyond the end", id="ce-beyond-end"),
    pytest.param(ce_loop, "continuation areas form a loop", id="ce-loop"),
    pytest.param(first_susp_length_zero, "Try again using the -no-rr option.\n", id="first-susp-length-0"),
    pytest.param(file_beyond_end, "a file of 2 bytes at sector 1000000", id="file-beyond-end"),
    pytest.param(dir_contains_itself, "(a directory that contains itself)", id="dir-contains-itself"),
]


@pytest.mark.parametrize("patch,message", HOSTILE)
def test_hostile_previous_session_ends_with_a_message(quorvel, tmp_path, patch, message):
    src = write_tree(tmp_path / "s1", {"a.txt": "a\n", "d/x.txt": "x\n", "l" * 200: "long\n"})
    image, _ = build_image(quorvel, ["-quiet", "-R"], [src], tmp_path, out="s1.iso")
    img = bytearray(image.read_bytes())
    patch(img)
    image.write_bytes(bytes(img))
    new = write_tree(tmp_path / "s2", {"b.txt": "b\n"})
    _, proc = build_image(quorvel, ["-quiet", "-R", "-M", image, "-C", "0,100"], [new], tmp_path,
                          out="s2.iso", check=False, timeout=60)
    assert proc.returncode > 0, proc.stderr_text
    assert message in proc.stderr_text, proc.stderr_text


def test_record_running_into_zero_bytes_is_reported_whole(quorvel, tmp_path):
    """A record whose length runs past its System Use entries into zero bytes:
    the NUL signature bytes are shown escaped and the message goes on to the
    length, the offset and the area size; the run ends with status 255."""
    src = write_tree(tmp_path / "s1", {"a.txt": "a\n", "d/x.txt": "x\n", "l" * 200: "long\n"})
    image, _ = build_image(quorvel, ["-quiet", "-R"], [src], tmp_path, out="s1.iso")
    img = bytearray(image.read_bytes())
    record_length(255, last=True)(img)
    image.write_bytes(bytes(img))
    new = write_tree(tmp_path / "s2", {"b.txt": "b\n"})
    _, proc = build_image(quorvel, ["-quiet", "-R", "-M", image, "-C", "0,100"], [new], tmp_path,
                          out="s2.iso", check=False, timeout=60)
    assert proc.returncode == 255, proc.stderr_text
    assert proc.stderr_text.endswith(
        f"{quorvel}: Previous session: System Use entry \\x00\\x00 of length 0 at byte 182 of a 211-byte area\n"
        f"{quorvel}: Cannot parse Rock Ridge attributes for 'LLLLLLLL.;1'.\n"), proc.stderr_text


def test_no_rr_reads_a_session_with_broken_rock_ridge(quorvel, tmp_path):
    src = write_tree(tmp_path / "s1", {"a.txt": "a\n", "d/x.txt": "x\n", "l" * 200: "long\n"})
    image, _ = build_image(quorvel, ["-quiet", "-R", "-T"], [src], tmp_path, out="s1.iso")
    img = bytearray(image.read_bytes())
    first_susp_length_zero(img)
    image.write_bytes(bytes(img))
    new = write_tree(tmp_path / "s2", {"b.txt": "b\n"})
    _, proc = build_image(quorvel, ["-quiet", "-no-rr", "-M", image, "-C", "0,100"], [new], tmp_path,
                          out="s2.iso")
    session = bytes(100 * SECTOR) + (tmp_path / "s2.iso").read_bytes()
    disc = bytes(img) + session[len(img):]
    records = session_records(disc, 100)
    # Names from the old translation tables, data at the old sectors.
    assert records["A.TXT"][0] < 100 and records["D/X.TXT"][0] < 100 and records["B.TXT"][0] >= 100, records
