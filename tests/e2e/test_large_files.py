"""Files of 1 GiB and more: 4 GiB and more as several ISO 9660 and Joliet
directory records (level 3) and several UDF allocation descriptors, one
contiguous run of data.

The files are sparse (a few marked blocks at known offsets, the rest
holes); the image is real, about 6 GB. The kernel is asked through krun for
the size and the bytes at the marked offsets only (reading 6 GB through an
emulated drive would take many minutes); 7-Zip streams the 1.5 GiB file
whole and the 4.5 GiB file up to past its first descriptor boundaries.
"""

from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import pytest

import readers
from readers import build_image

G = 1 << 30
AD_PIECE = G - 2048          # one UDF allocation descriptor at most
ISO_PIECE = 0xFFFFF800       # one ISO 9660 directory record at most
HUGE = 4 * G + G // 2 + 1234
MID = G + G // 2 + 7
MARKS = {
    "huge.bin": [(0, b"HEAD"), (AD_PIECE - 3, b"ACROSS-AD"), (ISO_PIECE - 4, b"ACROSS-EXTENT"),
                 (HUGE - 4, b"TAIL")],
    "mid.bin": [(0, b"MIDHEAD"), (AD_PIECE - 2, b"XY"), (MID - 3, b"END")],
}
SIZES = {"huge.bin": HUGE, "mid.bin": MID}


def sparse(path: Path, size: int, marks) -> None:
    with open(path, "wb") as f:
        f.truncate(size)
        for offset, data in marks:
            f.seek(offset)
            f.write(data)


@pytest.fixture(scope="module")
def big_image(quorvel, tmp_path_factory):
    base = tmp_path_factory.mktemp("large")
    (base / "src").mkdir()
    for name, size in SIZES.items():
        sparse(base / "src" / name, size, MARKS[name])
    (base / "src" / "small.txt").write_text("small\n")
    img, proc = build_image(quorvel, ["-quiet", "-iso-level", "3", "-udf", "-R", "-J"], ["src"], base, "big.iso")
    assert "too large" not in proc.stderr_text
    yield img
    img.unlink()


def krun_probe(img: Path, fs: str, opts: str, names: dict[str, str],
               marks: dict | None = None) -> dict[str, tuple[int, dict]]:
    """{name: (size, {offset: bytes})} as the kernel shows them (at the
    offsets of `marks`, MARKS by default)."""
    marks = MARKS if marks is None else marks
    problem = readers.kmount_problem()
    if problem:
        raise AssertionError(problem)
    krun = readers.kmount_path().parent / "krun"
    gcc = shutil.which("gcc")
    assert gcc, "gcc is needed to build the probe run inside the kernel reader"
    probe = img.parent / "kprobe"
    if not probe.exists():
        subprocess.run([gcc, "-static", "-O2", "-o", str(probe), str(Path(__file__).parent / "kprobe.c")],
                       check=True)
    args = [fs] + ([f"-o{opts}"] if opts else [])
    for shown, name in names.items():
        for offset, data in marks[name]:
            args.append(f"{shown}:{offset}:{len(data)}")
    guest_limit = 300 + img.stat().st_size // 10_000_000  # a busy machine boots the guest slowly
    proc = readers.run_guest([krun, "--cd", img, "--timeout", guest_limit, "--", probe, *args], 125,
                             text=True, timeout=guest_limit + 120)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    out: dict[str, tuple[int, dict]] = {}
    for line in proc.stdout.splitlines():
        head, _, hexdata = line.partition(":")
        if " size=" not in head:
            continue
        path, size, at = head.split(" ")
        sizes, got = out.setdefault(path, (int(size[5:]), {}))
        got[int(at[3:])] = bytes.fromhex(hexdata)
    return out


# -- split output ----------------------------------------------------------------

# A file that carries the image past 1 GiB, with marks before the switch to
# the second piece, across it and at the end.
SPLIT_SIZE = G + (5 << 20) + 3
SPLIT_MARKS = {"big.bin": [(0, b"FIRST"), (G - (1 << 20), b"BEFORE-THE-SWITCH"), (G - 40, b"ACROSS-THE-PIECES"),
                           (G + (1 << 20), b"AFTER-THE-SWITCH"), (SPLIT_SIZE - 4, b"LAST")]}
SECTOR = 2048


def _version_block(path: Path) -> int:
    with open(path, "rb") as f:
        for s in range(17, 24):
            f.seek(s * SECTOR)
            if f.read(4) == b"QVL ":
                return s
    raise AssertionError(f"no version block in {path}")


def _same_but_the_command_line(a: Path, b: Path) -> None:
    """The two images are equal byte for byte, except for the command line
    in the version block."""
    assert a.stat().st_size == b.stat().st_size, (a.stat().st_size, b.stat().st_size)
    version = _version_block(a)
    assert _version_block(b) == version
    with open(a, "rb") as fa, open(b, "rb") as fb:
        at = 0
        while True:
            x, y = fa.read(1 << 22), fb.read(1 << 22)
            if not x:
                break
            if at <= version * SECTOR < at + len(x):
                v = version * SECTOR - at
                # ctime text and version agree; only the command line differs.
                assert x[v:v + 54] == y[v:v + 54], (x[v:v + 54], y[v:v + 54])
                x, y = x[:v] + x[v + SECTOR:], y[:v] + y[v + SECTOR:]
            assert x == y, f"{a} and {b} differ in the 4 MiB from byte {at}"
            at += 1 << 22


@pytest.mark.kernel
def test_split_pieces_join_to_the_image(quorvel, tmp_path):
    """An image over 1 GiB: the first piece is closed after 1 GiB and the
    rest goes to _01; joined, the pieces are the image made in one file,
    and the kernel reads the file across the switch."""
    # About 3.2 GB at most on disc: the image, the pieces, and a copy of the
    # last piece while they are joined.
    free = shutil.disk_usage(tmp_path).free
    assert free > 5 * G, f"the split-output test needs 5 GiB free under {tmp_path}, has {free}"
    (tmp_path / "src").mkdir()
    sparse(tmp_path / "src" / "big.bin", SPLIT_SIZE, SPLIT_MARKS["big.bin"])
    (tmp_path / "src" / "small.txt").write_text("small\n")
    assert (tmp_path / "src" / "big.bin").stat().st_blocks * 512 < (1 << 20)  # the source costs nothing
    env = {"SOURCE_DATE_EPOCH": "1700000000"}
    try:
        whole, _ = build_image(quorvel, ["-quiet", "-R"], ["src"], tmp_path, "whole.iso", env=env)
        assert whole.stat().st_size > G + (5 << 20)
        build_image(quorvel, ["-quiet", "-R", "-split-output"], ["src"], tmp_path, "piece.iso", env=env)
        assert not (tmp_path / "piece.iso").exists()
        pieces = sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("piece.iso"))
        assert pieces == ["piece.iso_00", "piece.iso_01"]
        first, second = (tmp_path / name for name in pieces)
        # A piece is switched only between two writes, once it holds 1 GiB.
        assert G <= first.stat().st_size < G + (1 << 20) and first.stat().st_size % SECTOR == 0
        assert first.stat().st_size + second.stat().st_size == whole.stat().st_size
        joined = first.rename(tmp_path / "joined.iso")
        with open(joined, "ab") as out, open(second, "rb") as rest:
            shutil.copyfileobj(rest, out, 1 << 22)
        second.unlink()
        _same_but_the_command_line(whole, joined)
        whole.unlink()
        seen = krun_probe(joined, "iso9660", "", {"big.bin": "big.bin"}, SPLIT_MARKS)
        assert seen == {"big.bin": (SPLIT_SIZE, dict(SPLIT_MARKS["big.bin"]))}, seen
    finally:
        for p in [*tmp_path.glob("piece.iso*"), tmp_path / "whole.iso", tmp_path / "joined.iso"]:
            p.unlink(missing_ok=True)


@pytest.mark.kernel
@pytest.mark.parametrize("fs, opts, names", [
    ("udf", "", {"huge.bin": "huge.bin", "mid.bin": "mid.bin"}),
    ("iso9660", "", {"huge.bin": "huge.bin", "mid.bin": "mid.bin"}),                      # Rock Ridge
    ("iso9660", "norock", {"huge.bin": "huge.bin", "mid.bin": "mid.bin"}),                # Joliet
    ("iso9660", "norock,nojoliet,map=off", {"HUGE.BIN;1": "huge.bin", "MID.BIN;1": "mid.bin"}),
], ids=["udf", "rock-ridge", "joliet", "iso9660"])
def test_kernel_sees_size_and_bytes(big_image, fs, opts, names):
    seen = krun_probe(big_image, fs, opts, names)
    for shown, name in names.items():
        assert shown in seen, f"{shown} not found: {seen}"
        size, got = seen[shown]
        assert size == SIZES[name], shown
        assert got == {offset: data for offset, data in MARKS[name]}, shown


def _stream_7z(img: Path, name: str, upto: int) -> tuple[int, dict[int, bytes]]:
    tool = shutil.which("7zz")
    assert tool, "reader 7zz is missing"
    want = {offset: len(data) for offset, data in MARKS[name] if offset + len(data) <= upto}
    got: dict[int, bytes] = {}
    proc = subprocess.Popen([tool, "x", "-so", str(img), name], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    total = 0
    tail = b""
    try:
        while total < upto:
            chunk = proc.stdout.read(1 << 22)
            if not chunk:
                break
            window = tail + chunk
            start = total - len(tail)
            for offset, length in want.items():
                if start <= offset and offset + length <= start + len(window):
                    got[offset] = window[offset - start:offset - start + length]
            tail = chunk[-64:]
            total += len(chunk)
    finally:
        proc.kill()
        proc.wait()
    return total, got


def test_7zip_sees_size_and_bytes(big_image):
    proc = subprocess.run([shutil.which("7zz"), "l", "-slt", "-ba", str(big_image)], capture_output=True, text=True)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    sizes, path = {}, None
    for line in proc.stdout.splitlines():
        if line.startswith("Path = "):
            path = line[7:]
        elif line.startswith("Size = ") and path:
            sizes[path] = int(line[7:] or 0)
    assert sizes == {"huge.bin": HUGE, "mid.bin": MID, "small.txt": 6}
    total, got = _stream_7z(big_image, "mid.bin", MID + 1)
    assert total == MID and got == dict(MARKS["mid.bin"])
    upto = AD_PIECE + 2 * 2048
    _, got = _stream_7z(big_image, "huge.bin", upto)
    assert got == {o: d for o, d in MARKS["huge.bin"] if o + len(d) <= upto}


def test_size_rules_without_level_3(quorvel, tmp_path):
    """Below 4 GiB a file is included at every level; from 4 GiB on only at
    level 3, with a warning naming the option otherwise. -print-size shows
    the layout without writing the data."""
    (tmp_path / "src").mkdir()
    sparse(tmp_path / "src" / "three.bin", 3 * G, [(0, b"x")])
    sparse(tmp_path / "src" / "four.bin", 4 * G, [(0, b"y")])
    _, proc = build_image(quorvel, ["-print-size"], ["src"], tmp_path, "p.iso")
    assert proc.stderr_text.count("is too large") == 1, proc.stderr_text
    assert "File src/four.bin is too large - ignoring (-iso-level 3 would include it)\n" in proc.stderr_text
    sectors = int(proc.stdout_text.split()[-1])
    assert 3 * G // 2048 < sectors < 3 * G // 2048 + 1000
    _, proc = build_image(quorvel, ["-print-size", "-iso-level", "3"], ["src"], tmp_path, "p.iso")
    assert "too large" not in proc.stderr_text
    assert int(proc.stdout_text.split()[-1]) > 7 * G // 2048
