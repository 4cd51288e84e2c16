"""The program as a command: output streams, exit statuses, bad outputs."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest


def run(quorvel, *args, cwd=None, stdin=subprocess.DEVNULL):
    return subprocess.run([str(quorvel), *map(str, args)], cwd=cwd, stdin=stdin,
                          capture_output=True, timeout=120)


@pytest.fixture()
def small_tree(tmp_path):
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    (src / "a.txt").write_bytes(b"hello\n")
    (src / "sub" / "b.bin").write_bytes(os.urandom(5000))
    return src


USAGE = (b"Usage: quorvel [options] file...\n\nUse quorvel -help\n"
         b"to get a list of valid options.\n")


def test_no_arguments_prints_missing_pathspec_and_usage(quorvel):
    r = run(quorvel)
    assert r.returncode == 1
    assert r.stdout == b""
    assert r.stderr == str(quorvel).encode() + b": Missing pathspec.\n" + USAGE


def test_version_and_help_go_to_standard_output(quorvel):
    r = run(quorvel, "-version")
    assert (r.returncode, r.stdout, r.stderr) == (0, b"quorvel 1.15a29 +gbk +md5 (i686-pc-cygwin)\n", b"")
    r = run(quorvel, "-help")
    assert r.returncode == 0
    assert r.stdout.startswith(b"Usage: quorvel [options] file...\nOptions:\n")
    assert b"\n  -A ID, -appid ID" + b" " * 12 + b"Set Application ID\n" in r.stdout


def test_unknown_option_shows_usage(quorvel, small_tree):
    r = run(quorvel, "-quux", small_tree)
    assert r.returncode == 1
    assert r.stderr.endswith(USAGE)


def test_options_stop_at_the_first_path(quorvel, small_tree, tmp_path):
    r = run(quorvel, "-o", tmp_path / "x.iso", small_tree, "-J")
    assert r.returncode == 2  # "-J" is a second path specification, which does not exist
    assert b"No such file or directory. Invalid node - -J\n" in r.stderr


def test_print_size_writes_no_image(quorvel, small_tree, tmp_path):
    image = tmp_path / "x.iso"
    r = run(quorvel, "-print-size", "-o", image, small_tree)
    assert r.returncode == 0
    sectors = int(r.stdout.decode())
    assert b"Total extents scheduled to be written = %d\n" % sectors in r.stderr
    assert not image.exists()
    r = run(quorvel, "-quiet", "-o", image, small_tree)
    assert r.returncode == 0
    assert image.stat().st_size == sectors * 2048


def test_standard_output_carries_the_same_image(quorvel, small_tree, tmp_path):
    """Byte for byte the image written to a file; only the command line the
    version block records differs (it names the output file)."""
    image = tmp_path / "x.iso"
    env = {**os.environ, "SOURCE_DATE_EPOCH": "1700000000"}
    named = subprocess.run([str(quorvel), "-quiet", "-R", "-J", "-o", str(image), str(small_tree)],
                           capture_output=True, timeout=120, env=env)
    assert named.returncode == 0, named.stderr
    r = subprocess.run([str(quorvel), "-quiet", "-R", "-J", str(small_tree)], capture_output=True, timeout=120,
                       env=env)
    assert r.returncode == 0, r.stderr
    data = image.read_bytes()
    assert len(r.stdout) == len(data) and len(data) % (16 * 2048) == 0
    version = next(s for s in range(17, 24) if data[s * 2048:s * 2048 + 4] == b"QVL ")
    block = slice(version * 2048, (version + 1) * 2048)
    assert r.stdout[:block.start] == data[:block.start]
    assert r.stdout[block.stop:] == data[block.stop:]
    # The command line in the version block: the same but for "-o FILE".
    option = b" -o .../x.iso"  # paths are recorded by their last component
    assert option in data[block]
    assert r.stdout[block] == (data[block].replace(option, b"", 1) + bytes(len(option)))[:2048]


@pytest.mark.parametrize("target,status", [
    ("DIR", 21),               # EISDIR
    ("/proc/version/x", 20),   # ENOTDIR
    ("/dev/full", 28),         # ENOSPC
])
def test_unwritable_output_fails_with_the_error_number(quorvel, small_tree, tmp_path, target, status):
    out = tmp_path if target == "DIR" else Path(target)
    r = run(quorvel, "-quiet", "-o", out, small_tree)
    assert r.returncode == status, r.stderr
    assert b"\n" + str(quorvel).encode() + b": " in r.stderr


def test_full_standard_output_is_not_a_success(quorvel, small_tree):
    with open("/dev/full", "wb") as full:
        r = subprocess.run([str(quorvel), "-quiet", str(small_tree)], stdout=full,
                           stderr=subprocess.PIPE, timeout=60)
    assert r.returncode == 28
    assert b"No space left on device." in r.stderr


def test_split_output_needs_an_output_file(quorvel, small_tree, tmp_path):
    r = run(quorvel, "-split-output", small_tree)
    assert r.returncode == 255
    assert r.stderr.endswith(b"-split-output needs an output file name (-o FILE).\n")
    out = tmp_path / "piece.iso"
    r = run(quorvel, "-quiet", "-split-output", "-o", out, small_tree)
    assert r.returncode == 0
    assert not out.exists()
    assert (tmp_path / "piece.iso_00").stat().st_size % (16 * 2048) == 0


def test_session_base_from_session_parameters(quorvel, small_tree, tmp_path):
    image = tmp_path / "x.iso"
    r = run(quorvel, "-C", "0,1000", "-o", image, small_tree)
    assert r.returncode == 0
    assert b"Warning: -C specified without -M: old session data will not be merged.\n" in r.stderr
    data = image.read_bytes()
    assert data[16 * 2048:16 * 2048 + 6] == b"\x01CD001"
    # Addresses are absolute: the root directory lies after sector 1016.
    root_extent = int.from_bytes(data[16 * 2048 + 156 + 2:16 * 2048 + 156 + 6], "little")
    assert root_extent > 1016
    assert (1000 + len(data) // 2048) % 16 == 0


def test_missing_source_is_fatal_with_its_error(quorvel, tmp_path):
    r = run(quorvel, "-o", tmp_path / "x.iso", tmp_path / "nope")
    assert r.returncode == 2
    assert r.stderr.endswith(b"No such file or directory. Invalid node - " + str(tmp_path / "nope").encode() + b"\n")


def test_progress_lines_with_estimate(quorvel, tmp_path):
    src = tmp_path / "big"
    src.mkdir()
    (src / "data.bin").write_bytes(b"\1" * (24 * 1024 * 1024))  # 12288 sectors
    r = run(quorvel, "-o", tmp_path / "x.iso", src)
    assert r.returncode == 0
    lines = [l for l in r.stderr.decode().splitlines() if "% done, estimate finish " in l]
    assert len(lines) == 2  # passing 5000 and 10000 sectors
    first = float(lines[0].split("%")[0])
    assert 35.0 < first < 50.0  # about 5000 of 12309 sectors
    r = run(quorvel, "-quiet", "-o", tmp_path / "y.iso", src)
    assert b"% done" not in r.stderr


def test_sort_weights_place_heavy_files_first(quorvel, tmp_path):
    src = tmp_path / "data"
    src.mkdir()
    for name in ("a.bin", "b.bin", "c.bin"):
        (src / name).write_bytes(name.encode() * 1000)
    rules = tmp_path / "sort"
    rules.write_text(f"{src}/c.bin 10\n{src}/b.bin 5\n")
    img = tmp_path / "s.iso"
    r = run(quorvel, "-quiet", "-sort", rules, "-o", img, src)
    assert r.returncode == 0, r.stderr
    import readers
    extents = {p.lower(): e.extent for p, e in readers.read_pycdlib(img, "iso9660").items()}
    assert extents["c.bin"] < extents["b.bin"] < extents["a.bin"], extents
