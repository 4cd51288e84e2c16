"""UTF-8 file names: with -input-charset utf-8 (or utf8, or -jcharset
utf-8) the Joliet tree shows the exact Unicode names; characters beyond the
basic plane and invalid bytes become "_"; names are cut at whole characters;
Rock Ridge keeps the source bytes. Without the option, a UTF-8 locale gets a
one-time hint.
"""

from __future__ import annotations

import pytest

import readers
from fixtures import Dir, write_tree
from readers import build_image, expected_tree
from test_joliet import assert_joliet_readers_agree

KERNEL_UTF8 = "norock,check=strict,iocharset=utf8"


def raw(name: bytes) -> str:
    """A source name given as bytes (invalid UTF-8 kept through surrogateescape)."""
    return name.decode("utf-8", "surrogateescape")


CJK_80 = "\u65e5" * 80                 # 240 bytes: cut at 64 characters (192 bytes)
GREEK_110 = "\u03b1" * 110             # 220 bytes: cut at 64, or 103 with -joliet-long
# Equal in their first 64 bytes, different in the 22nd character: no clash.
SHARED_BYTES_A = "\u65e5" * 21 + "\u65e5a.txt"
SHARED_BYTES_B = "\u65e5" * 21 + "\u65e6a.txt"

# source name -> Joliet name, for the names that change.
TREE = {
    "\u00c4rger.txt": "latin\n",
    "\u03a9\u03bc\u03ad\u03b3\u03b1.txt": "greek\n",
    "\u65e5\u672c\u8a9e.txt": "cjk\n",
    "smile\U0001f600.txt": "emoji\n",
    raw(b"bad\xff\xc3.txt"): "invalid bytes\n",
    # Directories start with ASCII letters, so that their ISO 9660 names
    # (through which iso-read fetches the files) differ from the files'.
    "d-\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac/\u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf.txt": "nested\n",
    "d-\u4e2d\u6587\u76ee\u5f55": Dir(),
    "plain.txt": "ascii\n",
    CJK_80: "long cjk\n",
    GREEK_110: "long greek\n",
    SHARED_BYTES_A: "a\n",
    SHARED_BYTES_B: "b\n",
}
SHOWN = {
    "smile\U0001f600.txt": "smile_.txt",
    raw(b"bad\xff\xc3.txt"): "bad__.txt",
}


def utf8_joliet_names(limit: int):
    def mapping(_rel: str, name: str, _is_dir: bool) -> str:
        return SHOWN.get(name, name)[:limit]
    return mapping


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    base = tmp_path_factory.mktemp("utf8")
    write_tree(base / "tree", TREE)
    return base


BUILDS = {
    # name: (options, Joliet name limit)
    "input-charset": (["-J", "-R", "-input-charset", "utf-8"], 64),
    "alias": (["-J", "-input-charset", "utf8"], 64),
    "jcharset": (["-jcharset", "utf-8"], 64),
    "joliet-long": (["-J", "-R", "-joliet-long", "-input-charset", "utf-8"], 103),
}


@pytest.fixture(scope="module")
def built(quorvel, work):
    cache: dict = {}

    def build(name: str):
        if name not in cache:
            options, limit = BUILDS[name]
            img, _ = build_image(quorvel, ["-quiet", *options], ["tree"], work, f"{name}.iso")
            cache[name] = (img, expected_tree(work / "tree", utf8_joliet_names(limit), variant="joliet"))
        return cache[name]

    return build


@pytest.mark.parametrize("build", list(BUILDS))
def test_readers_show_the_unicode_names(built, build):
    img, expected = built(build)
    assert_joliet_readers_agree(img, expected)


@pytest.mark.kernel
@pytest.mark.parametrize("build", ["input-charset", "joliet-long"])
def test_kernel_shows_the_unicode_names(built, build):
    img, expected = built(build)
    assert_joliet_readers_agree(img, expected, kernel=True, kernel_opts=KERNEL_UTF8)


def test_rock_ridge_keeps_the_source_bytes(built, work):
    img, _ = built("input-charset")
    expected = expected_tree(work / "tree", variant="rockridge")
    # pycdlib cannot walk a Rock Ridge name that is not valid UTF-8, and
    # iso-info shows no long name whole (it reads no continuation area).
    # bsdtar shows bytes that are not UTF-8 as octal escapes.
    bad = raw(b"bad\xff\xc3.txt")
    want = {p if p != bad else "bad\\377\\303.txt" for p in expected}
    assert set(readers.read_bsdtar(img, "rockridge")) == want


def test_names_equal_in_their_first_characters_clash(quorvel, tmp_path):
    # Equal in 64 characters (192 bytes), different after: one Joliet name.
    write_tree(tmp_path / "clash", {"\u65e5" * 64 + "x": "x\n", "\u65e5" * 64 + "y": "y\n"})
    _, proc = build_image(quorvel, ["-J", "-input-charset", "utf-8"], ["clash"], tmp_path, "c.iso", check=False)
    assert proc.returncode == 255
    assert "have the same Joliet name\n" in proc.stderr_text
    assert proc.stderr_text.endswith("Joliet tree sort failed.\n")
    # With -joliet-long (103 characters) they differ.
    build_image(quorvel, ["-J", "-joliet-long", "-input-charset", "utf-8"], ["clash"], tmp_path, "d.iso")


HINT = "-input-charset utf-8 gives correct Joliet names.\n"


@pytest.mark.parametrize("options, env, hinted", [
    (["-J"], {"LANG": "C.UTF-8"}, True),
    (["-J"], {"LANG": "en_US.utf8"}, True),
    (["-J"], {"LANG": "C"}, False),
    (["-J"], {"LANG": "C.UTF-8", "LC_ALL": "C"}, False),
    (["-J", "-input-charset", "utf-8"], {"LANG": "C.UTF-8"}, False),
    (["-J", "-input-charset", "iso8859-1"], {"LANG": "C.UTF-8"}, False),
    (["-J", "-quiet"], {"LANG": "C.UTF-8"}, False),
])
def test_hint_in_a_utf8_locale(quorvel, tmp_path, options, env, hinted):
    write_tree(tmp_path / "t", {"\u00e4.txt": "a\n", "\u00f6.txt": "o\n", "plain.txt": "p\n"})
    clean = {"LC_ALL": "", "LC_CTYPE": "", **env}
    _, proc = build_image(quorvel, options, ["t"], tmp_path, "h.iso", env=clean)
    assert proc.stderr_text.count(HINT) == (1 if hinted else 0), proc.stderr_text


def test_no_hint_for_names_that_are_not_utf8(quorvel, tmp_path):
    write_tree(tmp_path / "t", {raw(b"caf\xe9.txt"): "latin-1 name\n"})
    _, proc = build_image(quorvel, ["-J"], ["t"], tmp_path, "h.iso", env={"LANG": "C.UTF-8", "LC_ALL": ""})
    assert HINT not in proc.stderr_text


def test_utf8_is_listed_among_the_known_sets(quorvel, tmp_path):
    write_tree(tmp_path / "t", {"a.txt": "a\n"})
    _, proc = build_image(quorvel, ["-input-charset", "no-such-set"], ["t"], tmp_path, "u.iso", check=False)
    assert proc.returncode == 1
    assert proc.stderr_text.endswith("cp437\niso8859-15\niso8859-14\niso8859-9\niso8859-8\niso8859-7\n"
                                     "iso8859-6\niso8859-5\niso8859-4\niso8859-3\niso8859-2\niso8859-1\nutf-8\n")


def test_descriptor_texts_decode_as_utf8(quorvel, tmp_path):
    from test_joliet import _supplementary_descriptor
    write_tree(tmp_path / "t", {"a.txt": "a\n"})
    img, _ = build_image(quorvel, ["-quiet", "-J", "-input-charset", "utf-8", "-V", "Gr\u00fc\u00dfe \u65e5\u672c"],
                         ["t"], tmp_path, "v.iso")
    vd = _supplementary_descriptor(img.read_bytes())
    assert vd[40:72] == "Gr\u00fc\u00dfe \u65e5\u672c".ljust(16).encode("utf-16-be")
