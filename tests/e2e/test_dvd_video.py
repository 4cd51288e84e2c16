"""DVD-Video images made from real DVD-Video trees (dvdfixture's mkdvd,
authored by dvdauthor) and checked with libdvdread through checkdvd: every
title with its length and chapters, every VOB set readable, and the sector
numbers of the IFO files equal to where the image put each file."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

import readers
from readers import SECTOR, build_image

FIXTURE = Path(os.environ.get("DVDFIXTURE", readers.REPO.parent / "shared" / "tools" / "dvdfixture"))
DVD_ORDER_2 = ["VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.VOB", "VTS_01_1.VOB",
               "VTS_01_0.BUP", "VTS_02_0.IFO", "VTS_02_1.VOB", "VTS_02_0.BUP"]


def tool(name: str) -> Path:
    path = FIXTURE / name
    if not path.exists():
        pytest.fail(f"{path} is missing: the DVD-Video checks need dvdfixture (run its setup)")
    return path


@pytest.fixture(scope="module")
def trees(tmp_path_factory):
    """trees(name, *mkdvd options) -> a DVD tree, each made once."""
    base = tmp_path_factory.mktemp("dvd")
    cache: dict = {}

    def make(name: str, *options: str) -> Path:
        if name not in cache:
            out = base / name
            proc = subprocess.run([str(tool("mkdvd")), *options, str(out)], capture_output=True, text=True,
                                  timeout=600)
            assert proc.returncode == 0, proc.stderr
            cache[name] = out
        return cache[name]

    return make


def checkdvd(img: Path, *options: str) -> str:
    proc = subprocess.run([str(tool("checkdvd")), *options, str(img)], capture_output=True, text=True, timeout=600)
    last = proc.stdout.strip().splitlines()[-1] if proc.stdout.strip() else ""
    assert proc.returncode == 0 and last.startswith("checkdvd: OK"), proc.stdout + proc.stderr
    return last


def copy_without_audio_ts(tree: Path, to: Path) -> Path:
    shutil.copytree(tree, to)
    (to / "AUDIO_TS").rmdir()
    return to


def assert_lines_in_order(err: str, expected: list[str]) -> None:
    """Every expected line is in err, in the given order."""
    positions = [err.find(line) for line in expected]
    assert -1 not in positions and positions == sorted(positions), err


def file_order(img: Path) -> list[str]:
    files = readers.read_pycdlib(img, "iso9660")
    placed = sorted((e.extent, p) for p, e in files.items() if e.type == "f" and e.size)
    return [readers.canonical_iso_name(p.rsplit("/", 1)[-1]) for _, p in placed]


def gaps(img: Path) -> dict[str, int]:
    """{file: sectors left free between its data and the next file's}, for
    every file but the last in image order; every free sector is zero."""
    files = readers.read_pycdlib(img, "iso9660")
    placed = sorted((e.extent, -(-e.size // SECTOR), p) for p, e in files.items() if e.type == "f" and e.size)
    data = img.read_bytes()
    found = {}
    for (start, sectors, path), (following, _, _) in zip(placed, placed[1:]):
        free = following - start - sectors
        assert free >= 0, f"{path} overlaps the next file"
        assert data[(start + sectors) * SECTOR:following * SECTOR] == bytes(free * SECTOR), path
        found[readers.canonical_iso_name(path.rsplit("/", 1)[-1])] = free
    return found


NO_GAPS = {name: 0 for name in DVD_ORDER_2[:-1]}


def add_to_sectors(ifo: Path, changes: dict[int, int]) -> None:
    """Adds to the big-endian 32-bit sector numbers at the given offsets of
    an IFO file and of its backup copy (the .BUP beside it)."""
    for path in (ifo, ifo.with_suffix(".BUP")):
        data = bytearray(path.read_bytes())
        for offset, more in changes.items():
            data[offset:offset + 4] = (int.from_bytes(data[offset:offset + 4], "big") + more).to_bytes(4, "big")
        path.write_bytes(bytes(data))


@pytest.mark.parametrize("name, options, titles, chapters", [
    ("pal", [], 2, "3,2"),
    ("ntsc-bare-3", ["--ntsc", "--no-menus", "--titles", "3"], 3, "3,2,3"),
])
@pytest.mark.parametrize("audio_ts", [True, False], ids=["with-audio-ts", "video-ts-only"])
def test_players_find_every_title(quorvel, trees, tmp_path, name, options, titles, chapters, audio_ts):
    tree = trees(name, *options)
    if not audio_ts:
        # VIDEO_TS alone in the root: its IFO files are read for the gaps.
        tree = copy_without_audio_ts(tree, tmp_path / "dvd")
    img, proc = build_image(quorvel, ["-quiet", "-dvd-video"], [tree], tmp_path, "dvd.iso")
    assert "Unable to make a DVD-Video image" not in proc.stderr_text, proc.stderr_text
    checkdvd(img, "--titles", str(titles), "--chapters", chapters)


def test_files_lead_in_dvd_order_and_views_agree(quorvel, trees, tmp_path):
    tree = copy_without_audio_ts(trees("pal"), tmp_path / "dvd")
    img, _ = build_image(quorvel, ["-quiet", "-dvd-video", "-R", "-J"], [tree], tmp_path, "dvd.iso")
    assert file_order(img) == DVD_ORDER_2
    assert gaps(img) == NO_GAPS  # the IFO tables match the file sizes
    expected = readers.expected_tree(tree, variant="udf")
    readers.assert_all_readers_agree(img, expected, "udf")
    checkdvd(img, "--titles", "2")


def test_invalid_ifo_keeps_the_order_without_gaps(quorvel, trees, tmp_path):
    tree = copy_without_audio_ts(trees("pal"), tmp_path / "dvd")
    ifo = tree / "VIDEO_TS" / "VIDEO_TS.IFO"
    data = bytearray(ifo.read_bytes())
    data[0:12] = b"NOTAVIDEOIFO"
    ifo.write_bytes(bytes(data))
    img, proc = build_image(quorvel, ["-quiet", "-dvd-video"], [tree], tmp_path, "dvd.iso")
    err = proc.stderr_text
    expected = [f"{quorvel}: Giving up this is not a valid IFO file\n",
                f"{quorvel}: Can't open VMG info for '{tree}/'.\n",
                f"{quorvel}: Unable to make a DVD-Video image.\n"]
    assert_lines_in_order(err, expected)
    assert file_order(img) == DVD_ORDER_2
    assert gaps(img) == NO_GAPS


def announce_more(tree: Path, vmg: dict[int, int], first_set: int, second_set: int,
                  title_set_1: dict[int, int]) -> None:
    """Edits the IFO files of a tree: the video manager's fields, the start
    sectors of title set 1 and of the later title sets, and title set 1's
    fields, each moved on by the sectors given."""
    ifo = tree / "VIDEO_TS" / "VIDEO_TS.IFO"
    data = ifo.read_bytes()
    table = int.from_bytes(data[196:200], "big") * SECTOR
    starts = [table + 16 + 12 * k for k in range(int.from_bytes(data[table:table + 2], "big"))]
    first = min(int.from_bytes(data[o:o + 4], "big") for o in starts)
    add_to_sectors(ifo, {**vmg, **{o: first_set if int.from_bytes(data[o:o + 4], "big") == first else second_set
                                   for o in starts}})
    add_to_sectors(tree / "VIDEO_TS" / "VTS_01_0.IFO", title_set_1)


@pytest.mark.parametrize("vmg, first_set, second_set, title_set_1, want, scan", [
    # The video manager's BUP gets 2 sectors more (title set 1 starts 2
    # later), title set 1 3 more for its title VOBs (its end and the start
    # of title set 2 move on by 3): a player finds every title and every VOB
    # at the sectors the IFOs give.
    ({}, 2, 5, {12: 3}, {"VIDEO_TS.BUP": 2, "VTS_01_1.VOB": 3}, True),
    # The video manager announces 4 sectors more for its IFO (its menu VOB,
    # its end and the title sets move on by 4). checkdvd takes an IFO to be
    # as long as its file, so only the titles are looked up.
    ({12: 4, 28: 4, 192: 4}, 4, 4, {}, {"VIDEO_TS.IFO": 4}, False),
], ids=["bup-and-title-gaps", "ifo-gap"])
def test_gaps_the_ifo_files_ask_for_are_left_free(quorvel, trees, tmp_path, vmg, first_set, second_set,
                                                  title_set_1, want, scan):
    tree = copy_without_audio_ts(trees("pal"), tmp_path / "dvd")
    announce_more(tree, vmg, first_set, second_set, title_set_1)
    img, proc = build_image(quorvel, ["-quiet", "-dvd-video"], [tree], tmp_path, "dvd.iso")
    assert "Warning" not in proc.stderr_text and "DVD-Video" not in proc.stderr_text, proc.stderr_text
    assert file_order(img) == DVD_ORDER_2
    assert gaps(img) == {**NO_GAPS, **want}
    checkdvd(img, "--titles", "2", *([] if scan else ["--no-scan"]))


def test_a_later_unreadable_layout_drops_the_gaps_given_before(quorvel, trees, tmp_path):
    # VIDEO_TS's own chain gets its gaps (2 sectors after VIDEO_TS.BUP);
    # the directory below it is a chain of its own whose name holds
    # "VIDEO_TS", and the DVD root derived from it does not exist. The image
    # is then made without any gap, including the one given before.
    tree = copy_without_audio_ts(trees("pal"), tmp_path / "dvd")
    announce_more(tree, {}, 2, 2, {})
    (tree / "VIDEO_TS" / "EXTRA").mkdir()
    (tree / "VIDEO_TS" / "EXTRA" / "NOTE.TXT").write_text("not a DVD file\n")
    img, proc = build_image(quorvel, ["-quiet", "-dvd-video"], [tree], tmp_path, "dvd.iso")
    err = proc.stderr_text
    expected = [f"{quorvel}: No such file or directory. Can't stat {tree}/VIDEO_\n",
                f"{quorvel}: Can't open device '{tree}/VIDEO_'\n",
                f"{quorvel}: Unable to make a DVD-Video image.\n"]
    assert_lines_in_order(err, expected)
    assert file_order(img) == [*DVD_ORDER_2, "NOTE.TXT"]
    assert gaps(img) == {**NO_GAPS, DVD_ORDER_2[-1]: 0}
    readers.assert_all_readers_agree(img, readers.expected_tree(tree, variant="udf"), "udf")


@pytest.mark.parametrize("damage, message", [
    ("truncate-vmg", "Faild to read VIDEO_TS.IFO\n"),
    ("remove-vts", "Can't open VTS info.\n"),
    ("absurd-title-sets", "VIDEO_TS.IFO lists 2 title set start(s) for 99 title set(s)\n"),
])
def test_damaged_trees_give_warnings_not_failures(quorvel, trees, tmp_path, damage, message):
    tree = copy_without_audio_ts(trees("pal"), tmp_path / "dvd")
    vts = tree / "VIDEO_TS"
    if damage == "truncate-vmg":
        with open(vts / "VIDEO_TS.IFO", "r+b") as f:
            f.truncate(100)
    elif damage == "remove-vts":
        (vts / "VTS_02_0.IFO").unlink()
    else:
        data = bytearray((vts / "VIDEO_TS.IFO").read_bytes())
        data[62:64] = (99).to_bytes(2, "big")
        (vts / "VIDEO_TS.IFO").write_bytes(bytes(data))
    img, proc = build_image(quorvel, ["-quiet", "-dvd-video"], [tree], tmp_path, "dvd.iso")
    assert message in proc.stderr_text, proc.stderr_text
    assert "Unable to make a DVD-Video image.\n" in proc.stderr_text
    assert img.exists() and readers.read_pycdlib(img, "udf")
