"""Rock Ridge images read back by the kernel, bsdtar, pycdlib, iso-info and 7zz.

One source tree gathers the hard cases: names of 150 to 255 bytes (NM
entries split over continuation areas, several continuation sectors in one
directory), symbolic links of every shape (".", "..", "a//b", a trailing
"/", targets of 300 and 1000 bytes, a dangling one), devices with large
numbers, a fifo, a socket, hard links, set-id and sticky bits, owners up to
100000, chosen times, and a chain of twelve directories whose lower part is
moved into the relocation directory (twice a directory named d08, so the
moved copies clash). Each build of it (-R, -r with and without the
ownership options, -hide-rr-moved, -D, the symlink splitting options, -T) is
made once and checked by every reader, and five of them by the kernel; the
readers' known limits are in readers.rock_ridge_limits. A trailing "/" of a
link target cannot be recorded: readers show the target without it.
"""

from __future__ import annotations

import io
import os
import re
import socket
from pathlib import Path

import pytest

import readers
from fixtures import Device, Dir, Fifo, File, HardLink, Symlink, write_tree
from readers import BASIC_FIELDS, POSIX_FIELDS, Entry, build_image, expected_tree

LENGTHS = (150, 200, 253, 255)


def long_name(i: int, length: int) -> str:
    """A name of `length` bytes, different from the others in its first four."""
    head = f"{chr(ord('a') + i % 26)}{i:02d}-"
    return head + "".join(chr(ord("a") + (k * 7 + i) % 26) for k in range(length - len(head)))


# 250 bytes of UTF-8 whose first NM piece (144 bytes) ends inside a character.
UTF8_NAME = "u" + "\u00e9" * 124 + "z"
L300 = "/".join(["x" * 100, "y" * 100, "z" * 110])
# a 300-byte component (two component records) between 190-byte ones
L1000 = "../" + "/".join(f"c{i:02d}".ljust(190, "k") for i in range(5)) + "/" + "w" * 300 + "/."
LINKS = {
    "rel": "target.txt", "abs": "/etc/passwd", "dots": "./a/../b", "dot": ".", "dotdot": "..",
    "pdd": "../a//b", "dbl": "a//b", "trail": "dir/", "root": "/", "todir": "sub",
    "l300": L300, "l1000": L1000, "dangling": "nowhere/at/all",
}
CHAIN = "d01/d02/d03/d04/d05/d06/d07"  # seven levels stay in place
MOVED = [f"{CHAIN}/d08", "other/o2/o3/o4/o5/o6/o7/d08"]

TREE = {
    **{f"long/{long_name(i, LENGTHS[i % 4])}": f"{i}\n" for i in range(24)},
    f"long/{UTF8_NAME}": "utf-8\n",
    "links/target.txt": "target\n",
    "links/sub/in.txt": "in\n",
    **{f"links/{name}": Symlink(target) for name, target in LINKS.items()},
    "dev/chr": Device("c", 300, 70000),
    "dev/blk": Device("b", 8, 1),
    "dev/big": Device("b", 4095, 1048575),
    "dev/low": Device("c", 0, 200),
    "dev/fifo": Fifo(),
    "perm/suid": File("u\n", mode=0o4755),
    "perm/sgid": File("g\n", mode=0o2711),
    "perm/both": File("b\n", mode=0o6755),
    "perm/all": File("a\n", mode=0o7777),
    "perm/none": File("n\n", mode=0o000),
    "perm/open": File("o\n", mode=0o777),
    "perm/sticky": Dir(mode=0o1777),
    "perm/setgid": Dir(mode=0o2775),
    "perm/private/f": "p\n",
    "hard/a": "shared\n",
    "hard/b": HardLink("hard/a"),
    "hard/sub/c": HardLink("hard/a"),
    "own/root": "r\n",
    "own/user": "u\n",
    "own/big": "b\n",
    "own/dir/x": "x\n",
    "times/epoch": File("0\n", mtime=0),
    "times/y1960": File("1960\n", mtime=-315_619_200),
    "times/y2001": File("2001\n", mtime=1_000_000_000),
    "times/max32": File("2038\n", mtime=2**31 - 1),
    "times/y2100": File("2100\n", mtime=4_102_444_800),
    "times/dir": Dir(mtime=1_234_567_890),
    f"{CHAIN}/d08/d09/d10/d11/d12/bottom.txt": "twelve levels down\n",
    f"{CHAIN}/d08/mid.txt": "eight levels down\n",
    f"{CHAIN}/seven.txt": "seven levels down\n",
    "other/o2/o3/o4/o5/o6/o7/d08/clash.txt": "the other d08\n",
}
OWNERS = {
    "own/root": (0, 0), "own/user": (1234, 5678), "own/big": (100000, 100000),
    "own/dir": (1234, 100000), "links/abs": (100000, 1234), "dev/chr": (1234, 0),
    MOVED[0]: (1234, 5678),
}
MODES = {"perm/private": 0o700, MOVED[0]: 0o750}
TIMES = {  # path: (atime, mtime), set without following links, parents last
    "links/abs": (1_300_000_000, 1_300_000_000),
    "dev/chr": (1_400_000_000, 1_400_000_000),
    "times/atime": (1_000_000_000, 1_100_000_000),
    MOVED[0]: (1_500_000_000, 1_500_000_000),
    CHAIN: (1_500_000_001, 1_500_000_001),
}

BUILDS = {
    "rock": ["-R"],
    "rational": ["-r"],
    "forced": ["-r", "-file-mode", "0444", "-dir-mode", "0750", "-uid", "1234", "-gid", "5678"],
    "hidden-moved": ["-R", "-hide-rr-moved"],
    "no-relocation": ["-R", "-D"],
    "whole-components": ["-R", "-no-split-symlink-components"],
    "whole-fields": ["-R", "-no-split-symlink-fields"],
    "hidden-whole": ["-R", "-hide-rr-moved", "-no-split-symlink-components",
                     "-no-split-symlink-fields"],
    "tables": ["-R", "-T"],
}

# iso-info (libcdio 2.1) dies of SIGSEGV on a link whose PX is in the record
# and whose SL entries are all in the continuation area, which is where
# -no-split-symlink-fields puts targets too long for the record.
ISO_INFO_CRASH = {"iso-info": "iso-info failed (-11)"}
KNOWN_FAILURES = {"whole-fields": ISO_INFO_CRASH, "hidden-whole": ISO_INFO_CRASH}


def make_source(root: Path) -> Path:
    write_tree(root, TREE)
    (root / "times/atime").write_bytes(b"atime differs\n")
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(str(root / "dev/sock"))
    sock.close()
    for rel, (uid, gid) in OWNERS.items():
        os.lchown(root / rel, uid, gid)
    for rel, mode in MODES.items():
        os.chmod(root / rel, mode)
    for rel, times in TIMES.items():
        os.utime(root / rel, times, follow_symlinks=False)
    return root


def rationalised(e: Entry, uid: int, gid: int, file_mode: int = 0, dir_mode: int = 0) -> None:
    """The status adjustment of -r and the ownership options, in place."""
    e.uid, e.gid = uid, gid
    if e.type == "f" and file_mode:
        e.mode = file_mode
    elif e.type == "d" and dir_mode:
        e.mode = dir_mode
    else:  # read and search for all, no write, no set-id or sticky bit
        e.mode = (e.mode | 0o555) & ~0o7222


def true_tree(src: Path, build: str) -> readers.Tree:
    """The tree a Rock Ridge reader must show for a build of src."""
    options = BUILDS[build]
    tree = expected_tree(src, None, variant="rockridge")
    for e in tree.values():
        if e.target is not None and len(e.target) > 1:
            e.target = e.target.rstrip("/")  # a trailing "/" is not recorded
    owner = (os.getuid(), os.getgid())
    if "-r" in options:
        forced = dict(zip(options[1::2], options[2::2]))  # "-uid": "1234", ...
        owner = (int(forced.get("-uid", 0)), int(forced.get("-gid", 0)))
        for e in tree.values():
            rationalised(e, *owner, int(forced.get("-file-mode", "0"), 8),
                         int(forced.get("-dir-mode", "0"), 8))
    if "-D" not in options:
        name = ".rr_moved" if "-hide-rr-moved" in options else "rr_moved"
        tree[name] = Entry(type="d", mode=0o555, uid=owner[0], gid=owner[1], nlink=2 + len(MOVED))
    if "-T" in options:
        for path in [""] + [p for p, e in tree.items() if e.type == "d"]:
            inside = path + "/" if path else ""
            if not path.endswith("rr_moved") and any(p.startswith(inside) for p in tree if p != path):
                tree[inside + "TRANS.TBL"] = Entry(
                    type="f", mode=0o444, uid=owner[0], gid=owner[1], nlink=1)
    return tree


@pytest.fixture(scope="module")
def work(tmp_path_factory) -> Path:
    base = tmp_path_factory.mktemp("rock")
    make_source(base / "src")
    return base


# What -quiet still prints: the scan banner, and with -no-split-symlink-fields
# one warning (without a line feed) per target too long for one SL entry.
EXPECTED_STDERR = re.compile(
    r"\nStart actual directory scan, this may take a while\.\n"
    r"|\rScanning the Cygwin dirs: \[00001\] = src| Done!\n\n"
    r"|symbolic link ``[^`']*'' to long for one SL System Use Field, splitting")


@pytest.fixture(scope="module")
def built(quorvel, work):
    """built(name) -> (image, true tree), each build made once."""
    cache: dict = {}

    def build(name: str):
        if name not in cache:
            img, proc = build_image(quorvel, ["-quiet", *BUILDS[name]], ["src"], work, f"{name}.iso")
            assert EXPECTED_STDERR.sub("", proc.stderr_text) == "", proc.stderr_text
            cache[name] = (img, true_tree(work / "src", name))
        return cache[name]

    return build


# -- the tree as each reader sees it -----------------------------------------


@pytest.mark.parametrize("build", list(BUILDS))
def test_readers_see_the_true_tree(built, build):
    img, expected = built(build)
    readers.assert_all_readers_agree(img, expected, "rockridge",
                                     known_failures=KNOWN_FAILURES.get(build))


KERNEL_CHECKS = [
    ("rock", ""),
    ("rock", "check=strict"),
    ("forced", "check=strict"),
    ("no-relocation", "check=strict"),
    ("hidden-whole", "check=strict"),
]


@pytest.mark.kernel
@pytest.mark.parametrize("build, opts", KERNEL_CHECKS)
def test_kernel_sees_the_true_tree_without_warnings(built, build, opts):
    img, expected = built(build)
    result = readers.read_kernel(img, opts, variant="rockridge")
    want, got = readers.rock_ridge_limits("kernel", expected, result.tree)
    diffs = readers.compare_trees(want, got, BASIC_FIELDS + POSIX_FIELDS, "kernel", limit=40)
    diffs += [f"logged: {line}" for line in readers.kernel_complaints(result.kernel_lines)]
    assert not diffs, f"kernel ({opts or 'default options'}) on {build}:\n  " + "\n  ".join(diffs)


# Moved directories with long names: their RE entry and their placeholder's
# CL entry follow the name into the continuation area. Only the kernel
# follows CL and RE there: bsdtar shows such a directory inside the
# relocation directory, pycdlib cannot look it up ("Could not find path"),
# iso-info and 7zz follow no CL/RE at all.
LONG_MOVED = {
    f"{CHAIN}/{'m' * 151}/f.txt": "moved, 151-byte name\n",
    f"{CHAIN}/{'n' * 253}/sub/g.txt": "moved, 253-byte name\n",
}


@pytest.mark.kernel
def test_kernel_follows_relocation_entries_in_continuation_areas(quorvel, tmp_path):
    src = write_tree(tmp_path / "long-moved", LONG_MOVED)
    img, _ = build_image(quorvel, ["-quiet", "-R"], ["long-moved"], tmp_path, "long-moved.iso")
    expected = expected_tree(src, None, variant="rockridge")
    expected["rr_moved"] = Entry(type="d", mode=0o555, uid=os.getuid(), gid=os.getgid(), nlink=4)
    result = readers.read_kernel(img, "check=strict", variant="rockridge")
    diffs = readers.compare_trees(expected, result.tree, BASIC_FIELDS + POSIX_FIELDS, "kernel")
    diffs += [f"logged: {line}" for line in readers.kernel_complaints(result.kernel_lines)]
    assert not diffs, "\n  ".join(diffs)


# -- where the relocated directories are recorded ----------------------------


@pytest.mark.parametrize("build, moved_to", [
    ("rock", "RR_MOVED"), ("hidden-moved", "_RR_MOVE"), ("no-relocation", None)])
def test_relocation_directory_in_the_iso9660_tree(built, build, moved_to):
    img, _ = built(build)
    plain = readers.read_bsdtar(img, "iso9660")
    deep = "D01/D02/D03/D04/D05/D06/D07/D08"
    if moved_to is None:
        assert f"{deep}/D09/D10/D11/D12/BOTTOM.TXT" in plain
        assert not any("MOVE" in path for path in plain), sorted(plain)
        return
    # the two moved d08 directories get distinct identifiers
    assert {p for p in plain if p.startswith(moved_to + "/") and p.count("/") == 1} == {
        f"{moved_to}/D08", f"{moved_to}/D08000"}
    assert f"{moved_to}/D08/D09/D10/D11/D12/BOTTOM.TXT" in plain
    assert plain[deep].type == "f" and plain[deep].size == 0, "the placeholder is an empty file"
    assert not any(p.startswith(deep + "/") for p in plain)


# -- continuation areas ------------------------------------------------------


def test_long_names_are_split_over_several_continuation_sectors(built):
    import pycdlib
    img, _ = built("rock")
    iso = pycdlib.PyCdlib()
    iso.open(str(img))
    try:
        sectors, split = set(), {}
        for child in iso.list_children(rr_path="/long"):
            if child is None or child.is_dot() or child.is_dotdot():
                continue
            rr = child.rock_ridge
            if rr.dr_entries.ce_record is not None:
                sectors.add(rr.dr_entries.ce_record.bl_cont_area)
            split[rr.name()] = tuple([(nm.posix_name_flags, len(nm.posix_name)) for nm in part.nm_records]
                                     for part in (rr.dr_entries, rr.ce_entries))
    finally:
        iso.close()
    assert len(sectors) >= 2, sectors
    # (continue flag, bytes) of the NM entries in the record and after it:
    # 144 name bytes fit into the record beside RR and a CE
    assert split[long_name(3, 255).encode()] == ([(1, 144)], [(0, 111)])
    assert split[long_name(0, 150).encode()] == ([(1, 144)], [(0, 6)])


def test_whole_link_fields_warn_for_each_long_target(quorvel, work):
    _, proc = build_image(quorvel, ["-quiet", "-R", "-no-split-symlink-fields"], ["src"], work,
                          "warned.iso")
    text = "symbolic link ``{}'' to long for one SL System Use Field, splitting"
    warned = [t for t in LINKS.values() if text.format(t) in proc.stderr_text]
    assert sorted(warned) == sorted([L300, L1000])


# A link target longer than one continuation part (about 2 KiB) needs a CE
# inside the first continuation part. The directory writer copies each part
# before it fills the CE that the part holds, so that CE keeps sector 0 and
# offset 0: bsdtar refuses it ("Invalid parameter in SUSP CE extension") and
# the kernel shows the target cut at the end of the first part.
L2600 = "/" + "/".join(f"c{i:02d}".ljust(200, "k") for i in range(13))


def test_link_target_over_two_continuation_parts(quorvel, tmp_path):
    write_tree(tmp_path / "chain", {"long": Symlink(L2600), "short": Symlink("x")})
    img, _ = build_image(quorvel, ["-quiet", "-R"], ["chain"], tmp_path, "chain.iso")
    tree = readers.read_bsdtar(img, "rockridge")
    assert tree["long"].target == L2600


# -- translation tables --------------------------------------------------------


def table_line(kind: str, ident: str, rest: str) -> bytes:
    return f"{kind} {ident:<38}{rest}\n".encode()


@pytest.mark.parametrize("directory, line", [
    ("dev", table_line("C", "CHR.;1", "\tchr\t300 70000")),
    ("dev", table_line("B", "BIG.;1", "\tbig\t4095 1048575")),
    ("dev", table_line("P", "FIFO.;1", "\tfifo")),
    ("dev", table_line("S", "SOCK.;1", "\tsock")),
    ("links", table_line("L", "DBL.;1", "\tdbl\ta//b")),
    ("links", table_line("L", "TRAIL.;1", "\ttrail\tdir/")),
    ("links", table_line("F", "TARGET.TXT;1", "\ttarget.txt")),
    (CHAIN, table_line("D", "D08", "\td08")),  # the placeholder of a moved directory
])
def test_translation_table_lines(built, directory, line):
    import pycdlib
    img, expected = built("tables")
    iso = pycdlib.PyCdlib()
    iso.open(str(img))
    try:
        buf = io.BytesIO()
        iso.get_file_from_iso_fp(buf, rr_path=f"/{directory}/TRANS.TBL")
    finally:
        iso.close()
    lines = buf.getvalue().splitlines(keepends=True)
    assert line in lines
    entries = [p for p in expected if p.rpartition("/")[0] == directory]
    assert len(lines) == len(entries) - 1  # one line per entry but the table itself
