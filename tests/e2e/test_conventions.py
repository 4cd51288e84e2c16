"""Conventions of today's tools: "-o -" for standard output, the manual page
made from the option table and installed by cmake --install, and -ldots.
"""

from __future__ import annotations

import os
import re
import subprocess
from pathlib import Path

import pytest

import readers
from readers import SECTOR, build_image, expected_tree

# -- -o - --------------------------------------------------------------------


def _without_version_block(data: bytes) -> bytes:
    """The image with its version block (which records the command line) blanked."""
    for s in range(17, 24):
        if data[s * SECTOR:s * SECTOR + 4] == b"QVL ":
            return data[:s * SECTOR] + bytes(SECTOR) + data[(s + 1) * SECTOR:]
    raise AssertionError("no version block")


def test_dash_output_is_standard_output(quorvel, make_tree, tmp_path):
    src = make_tree({"a.txt": "hello\n", "sub/b.bin": 5000})
    env = {"SOURCE_DATE_EPOCH": "1700000000"}
    with open(tmp_path / "piped.iso", "wb") as sink:
        proc = subprocess.run([str(quorvel), "-quiet", "-R", "-J", "-o", "-", "src"], cwd=tmp_path,
                              stdout=sink, stderr=subprocess.PIPE, env={**os.environ, **env}, timeout=120)
    assert proc.returncode == 0, proc.stderr
    assert not (tmp_path / "-").exists()
    named, _ = build_image(quorvel, ["-quiet", "-R", "-J"], ["src"], tmp_path, "named.iso", env=env)
    piped = (tmp_path / "piped.iso").read_bytes()
    assert _without_version_block(piped) == _without_version_block(named.read_bytes())
    readers.assert_all_readers_agree(tmp_path / "piped.iso", expected_tree(src, variant="rockridge"),
                                     "rockridge")


def test_dash_output_cannot_be_split(quorvel, make_tree, tmp_path):
    make_tree({"a.txt": "a\n"})
    _, proc = build_image(quorvel, ["-split-output", "-o", "-"], ["src"], tmp_path, None, check=False)
    assert proc.returncode == 255
    assert proc.stderr_text.endswith("-split-output needs an output file name (-o FILE).\n")


# -- the manual page ---------------------------------------------------------


def _build_dir(quorvel: Path) -> Path:
    build = quorvel.parent
    if not (build / "CMakeCache.txt").is_file():
        pytest.fail(f"{quorvel} is not in a CMake build directory: the man page test needs one",
                    pytrace=False)
    return build


def _help_options(quorvel: Path) -> list[str]:
    """Every option form the -help text shows ("-A", "-appid", "--cap" ...)."""
    text = subprocess.run([str(quorvel), "-help"], capture_output=True, check=True).stdout.decode()
    forms = []
    for line in text.splitlines()[2:]:
        if line.startswith("  -"):
            for form in line[:30].strip().split(", ") if len(line) > 30 else line.strip().split(", "):
                forms.append(form.split()[0])
    return forms


@pytest.fixture(scope="module")
def installed(quorvel, tmp_path_factory) -> Path:
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", str(_build_dir(quorvel)), "--prefix", str(prefix)],
                   check=True, capture_output=True)
    return prefix


def test_install_puts_program_and_page_in_place(installed):
    assert os.access(installed / "bin" / "quorvel", os.X_OK)
    assert (installed / "share" / "man" / "man1" / "quorvel.1").is_file()


def test_man_renders_every_option(quorvel, installed):
    page = installed / "share" / "man" / "man1" / "quorvel.1"
    env = {**os.environ, "LC_ALL": "C", "MANWIDTH": "200", "MANPAGER": "cat", "PAGER": "cat"}
    proc = subprocess.run(["man", "-l", str(page)], capture_output=True, env=env, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == b""
    text = re.sub(r".\x08", "", proc.stdout.decode())  # no overstrike, whatever the terminal
    words = set(re.findall(r"-{1,2}[A-Za-z0-9][-A-Za-z0-9_]*", text))
    forms = _help_options(quorvel)
    assert len(forms) > 150
    missing = [f for f in forms + ["-ldots"] if f not in words]
    assert not missing, f"options not in the man page: {missing}"
    for heading in ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"):
        assert f"\n{heading}\n" in text
    for variable in ("QUORVELRC", "HOME", "SOURCE_DATE_EPOCH"):
        assert f"\n       {variable}" in text


def test_help_text_keeps_its_entries(quorvel):
    forms = _help_options(quorvel)
    assert "-ldots" not in forms and "-allow-leading-dots" in forms


# -- -ldots ------------------------------------------------------------------

CONFIG_DRIVE = {
    ".profile": "leading dot\n",
    ".config/settings": "in a directory with a leading dot\n",
    "openstack/latest/meta_data.json": "{}\n",
    "plain.txt": "plain\n",
}
LDOTS_NAMES = {
    ".profile": ".PROFILE;1",
    ".config": ".CONFIG",
    ".config/settings": "SETTINGS.;1",
    "openstack/latest/meta_data.json": "META_DATA.JSON;1",
    "plain.txt": "PLAIN.TXT;1",
}


@pytest.mark.kernel
def test_ldots_keeps_leading_dots_for_every_reader(quorvel, make_tree, tmp_path):
    src = make_tree(CONFIG_DRIVE)
    img, proc = build_image(quorvel, ["-l", "-ldots", "-R", "-J"], ["src"], tmp_path, "ld.iso")
    assert "Warning: creating filesystem that does not conform to ISO-9660.\n" in proc.stderr_text
    readers.assert_all_readers_agree(img, expected_tree(src, readers.iso_names(LDOTS_NAMES, level=2)),
                                     "iso9660", kernel=True)
    readers.assert_all_readers_agree(img, expected_tree(src, variant="rockridge"), "rockridge")
    # 7-Zip shows an image's Joliet view when it has one: the same names
    # without Joliet and Rock Ridge, for it to read them too.
    img, _ = build_image(quorvel, ["-quiet", "-l", "-ldots"], ["src"], tmp_path, "plain.iso")
    seen = readers.assert_all_readers_agree(img, expected_tree(src, readers.iso_names(LDOTS_NAMES, level=2)),
                                            "iso9660")
    assert "7zz" in seen, sorted(seen)
    # Without it the dots become "_".
    img, _ = build_image(quorvel, ["-quiet", "-l"], ["src"], tmp_path, "no.iso")
    names = readers.read_pycdlib(img, "iso9660")
    assert names["_PROFILE"].ident == "_PROFILE.;1" and names["_CONFIG"].type == "d", sorted(names)
