"""Graft points and path lists: where each source lands in the image."""

from __future__ import annotations

import subprocess

import pytest

import readers


@pytest.fixture(scope="module")
def sources(tmp_path_factory):
    root = tmp_path_factory.mktemp("graft")
    (root / "manual" / "ch1").mkdir(parents=True)
    (root / "manual" / "intro.txt").write_bytes(b"intro\n")
    (root / "manual" / "ch1" / "one.txt").write_bytes(b"one\n")
    (root / "notes.txt").write_bytes(b"notes\n")
    (root / "other").mkdir()
    (root / "other" / "extra.txt").write_bytes(b"extra\n")
    (root / "a=b").write_bytes(b"equals\n")
    (root / "=start").write_bytes(b"starts with equals\n")
    return root


def rock_paths(img):
    tree = readers.read_pycdlib(img, "rockridge")
    return {path: entry.type for path, entry in tree.items()}


@pytest.mark.parametrize("specs,expected", [
    (["docs/=manual"], {"docs": "d", "docs/intro.txt": "f", "docs/ch1": "d", "docs/ch1/one.txt": "f"}),
    (["/docs=manual"], {"docs": "d", "docs/intro.txt": "f", "docs/ch1": "d", "docs/ch1/one.txt": "f"}),
    (["a/b/c=notes.txt"], {"a": "d", "a/b": "d", "a/b/c": "f"}),
    (["docs/=manual", "docs/=other"],
     {"docs": "d", "docs/intro.txt": "f", "docs/ch1": "d", "docs/ch1/one.txt": "f", "docs/extra.txt": "f"}),
    (["x\\=y=notes.txt"], {"x=y": "f"}),
    (["=start"], {"=start": "f"}),
    (["./=other"], {"extra.txt": "f"}),
], ids=["dir", "leading-slash", "file-renamed", "merge", "escaped-equals", "no-separator-at-start", "root"])
def test_graft_points_place_sources(quorvel, sources, tmp_path, specs, expected):
    img, _ = readers.build_image(quorvel, ["-quiet", "-R", "-graft-points"], specs, cwd=sources,
                                 out=tmp_path / "g.iso")
    assert rock_paths(img) == expected


def test_without_graft_points_equals_is_part_of_the_path(quorvel, sources, tmp_path):
    img, _ = readers.build_image(quorvel, ["-quiet", "-R"], ["a=b"], cwd=sources, out=tmp_path / "g.iso")
    assert rock_paths(img) == {"a=b": "f"}


def test_path_list_from_standard_input_reads_each_line_once(quorvel, sources, tmp_path):
    img = tmp_path / "p.iso"
    r = subprocess.run([str(quorvel), "-quiet", "-R", "-o", str(img), "-path-list", "-"],
                       input=b"notes.txt\nother\n", cwd=sources, capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert rock_paths(img) == {"notes.txt": "f", "extra.txt": "f"}
    assert r.stderr.count(b"Scanning the Cygwin dirs: [") == 2


def test_path_list_file_after_command_line_paths(quorvel, sources, tmp_path):
    listing = tmp_path / "list"
    listing.write_bytes(b"other\n")
    img, _ = readers.build_image(quorvel, ["-quiet", "-R", "-path-list", listing], ["notes.txt"], cwd=sources,
                                 out=tmp_path / "p.iso")
    assert rock_paths(img) == {"notes.txt": "f", "extra.txt": "f"}


@pytest.mark.parametrize("content,status,message", [
    (None, 2, b"No such file or directory. Unable to open pathname list "),
    (b"notes.txt\n\nother\n", 2, b"No such file or directory. Invalid node - \n"),
], ids=["missing-list", "empty-line"])
def test_path_list_errors(quorvel, sources, tmp_path, content, status, message):
    listing = tmp_path / "list"
    if content is not None:
        listing.write_bytes(content)
    r = subprocess.run([str(quorvel), "-quiet", "-o", str(tmp_path / "p.iso"), "-path-list", str(listing)],
                       cwd=sources, capture_output=True, timeout=60)
    assert r.returncode == status
    assert message in r.stderr


def test_recorded_command_line_uses_short_forms(quorvel, sources, tmp_path):
    img, _ = readers.build_image(quorvel, ["-quiet", "-graft-points"], [f"docs/={sources}/manual/"],
                                 cwd=sources, out=tmp_path / "v.iso")
    block = img.read_bytes()[18 * 2048:19 * 2048]  # after the descriptor and the terminator
    assert block[:4] == b"QVL "
    text = block[29:].split(b"\0")[0]
    assert text.startswith(b"quorvel 1.15a29 +gbk +md5 -quiet -graft-points -o .../v.iso docs/=.../manual/")


def test_long_path_list_line_is_one_path(quorvel, tmp_path):
    deep = tmp_path
    for i in range(4):
        deep = deep / (f"level{i}_" + "x" * 90)
    deep.mkdir(parents=True)
    (deep / "leaf.txt").write_bytes(b"leaf\n")
    listing = tmp_path / "list"
    listing.write_bytes(str(deep / "leaf.txt").encode() + b"\n")
    assert len(str(deep / "leaf.txt")) > 300
    img, _ = readers.build_image(quorvel, ["-quiet", "-R", "-path-list", listing], [], cwd=tmp_path,
                                 out=tmp_path / "p.iso")
    assert rock_paths(img) == {"leaf.txt": "f"}
