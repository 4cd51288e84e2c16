"""SOURCE_DATE_EPOCH: two runs over copies of one tree, made at different
times (other inode numbers, change times and directory read order), give
byte-identical images; the run's own dates are the given time; an invalid
value is an error.
"""

from __future__ import annotations

import os
import subprocess
import time
from pathlib import Path

import pytest

from readers import SECTOR, build_image

EPOCH = 1700000000            # 2023-11-14 22:13:20 UTC
FILE_TIME = 1600000000        # 2020-09-13 12:26:40 UTC
DIR_TIME = 1650000000

DEEP = "/".join(f"d{i}" for i in range(1, 11))
# (relative path, content, or None for a directory; "->x" makes a link to x)
ENTRIES = [
    ("readme.txt", "read me\n"),
    ("Mixed Case Name.TXT", "mixed\n"),
    ("long file name number one.text", "one\n"),
    ("long file name number two.text", "two\n"),
    ("sub", None),
    ("sub/data.bin", "x" * 5000),
    ("sub/readme copy.txt", "read me\n"),  # the same content as readme.txt, for -optimize
    ("sub/link", "->../readme.txt"),
    ("empty", None),
    ("many", None),
    *[("/".join(DEEP.split("/")[:n]), None) for n in range(1, 11)],
    (DEEP + "/leaf.txt", "ten levels down\n"),
    *[(f"many/file{i:02d}.txt", f"{i}\n") for i in range(30)],
]


def make_copy(root: Path, reverse: bool, spacer: int) -> Path:
    """The tree under root, its entries made in the given order, with
    `spacer` throw-away files first so that inode numbers differ."""
    root.mkdir(parents=True)
    for i in range(spacer):
        (root.parent / f"spacer{i}").write_text("s")
    dirs = [rel for rel, content in ENTRIES if content is None]
    for rel in sorted(dirs, key=lambda r: r.count("/")):
        (root / rel).mkdir()
    files = [(rel, c) for rel, c in ENTRIES if c is not None]
    for rel, content in (reversed(files) if reverse else files):
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        if content.startswith("->"):
            os.symlink(content[2:], path)
            os.utime(path, (FILE_TIME, FILE_TIME), follow_symlinks=False)
        else:
            path.write_text(content)
            os.utime(path, (FILE_TIME, FILE_TIME))
    for rel in sorted(dirs + [""], key=lambda r: -r.count("/")):
        os.utime(root / rel, (DIR_TIME, DIR_TIME))
    return root


@pytest.fixture(scope="module")
def copies(tmp_path_factory):
    base = tmp_path_factory.mktemp("reproducible")
    first = make_copy(base / "a" / "tree", reverse=False, spacer=0)
    time.sleep(1.1)  # other change times
    second = make_copy(base / "b" / "tree", reverse=True, spacer=7)
    assert os.stat(first / "readme.txt").st_ino != os.stat(second / "readme.txt").st_ino
    assert os.stat(first / "readme.txt").st_ctime != os.stat(second / "readme.txt").st_ctime
    return first, second


ENV = {"SOURCE_DATE_EPOCH": str(EPOCH), "TZ": "UTC"}


@pytest.mark.parametrize("options", [
    ["-R", "-J"],
    ["-R", "-J", "-T"],
    ["-r", "-J", "-joliet-long", "-T", "-hide-rr-moved"],
    ["-J"],
    [],
    ["-R", "-J", "-udf"],
    ["-R", "-J", "-optimize"],
    ["-R", "-J", "-b", "sub/data.bin", "-c", "boot.cat", "-no-emul-boot", "-boot-load-size", "4",
     "-boot-info-table"],
], ids=lambda o: " ".join(o) or "plain")
def test_same_tree_same_epoch_same_image(quorvel, copies, options):
    images = []
    for tree in copies:
        # The same relative command line in each copy's parent directory,
        # as a build script would run it.
        img, _ = build_image(quorvel, ["-quiet", *options], ["tree"], tree.parent, "out.iso", env=ENV)
        images.append(img.read_bytes())
    assert images[0] == images[1]


def test_the_run_takes_its_dates_from_the_epoch(quorvel, copies):
    tree = copies[0]
    img, _ = build_image(quorvel, ["-quiet", "-R", "-J", "-T"], ["tree"], tree.parent, "dates.iso", env=ENV)
    data = img.read_bytes()
    pvd = data[16 * SECTOR:17 * SECTOR]
    for offset in (813, 830, 864):  # creation, modification, effective
        assert pvd[offset:offset + 17] == b"2023111422132000\0"
    version = next(data[s * SECTOR:(s + 1) * SECTOR] for s in range(17, 24)
                   if data[s * SECTOR:s * SECTOR + 4] == b"QVL ")
    assert version[4:29] == b"Tue Nov 14 22:13:20 2023\n"
    # Generated entries carry the epoch, source files their own time.
    listing = subprocess.run(["iso-info", "--no-header", "-l", "-i", img, "--no-rock-ridge", "--no-joliet"],
                             env={**os.environ, "TZ": "UTC"}, capture_output=True, check=True).stdout.decode()
    lines = {line.split()[-1]: line for line in listing.splitlines() if line.startswith("  ")}
    assert "Nov 14 2023 22:13:20" in lines["trans.tbl"]
    assert "Nov 14 2023 22:13:20" in lines["rr_moved"]
    assert "Sep 13 2020 12:26:40" in lines["readme.txt"]


@pytest.mark.parametrize("value", ["", "soon", "-1", "+1", "1.5", " 1", "0x10", "253402300800"])
def test_invalid_epoch_is_an_error(quorvel, copies, value):
    tree = copies[0]
    img, proc = build_image(quorvel, ["-R"], ["tree"], tree.parent, "bad.iso",
                            env={"SOURCE_DATE_EPOCH": value}, check=False)
    assert proc.returncode == 255
    assert proc.stderr_text.endswith(
        f": Invalid SOURCE_DATE_EPOCH '{value}': it must be a decimal number of seconds since 1970 "
        "up to 253402300799.\n")
    assert not img.exists()
