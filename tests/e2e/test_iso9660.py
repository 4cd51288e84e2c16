"""Plain ISO 9660 images (no Rock Ridge, no Joliet) read back by every reader."""

from __future__ import annotations

import calendar
import errno
import os
from pathlib import Path

import pytest

import readers
from fixtures import Dir, File, HardLink, write_tree
from readers import SECTOR, assert_all_readers_agree, build_image, expected_tree

# Every build excludes *.o files and hides entries named "secret".
COMMON_ARGS = ["-quiet", "-m", "*.o", "-hide", "secret"]
OMITTED = ["skip/a.o", "skip/sub/b.o", "names/secret", "secret"]

SIZES = [0, 1, 2047, 2048, 2049, 32768, 32769]
LONG_41 = "abcdefghijklmnopqrstuvwxyzabcdefghijklmno"

VARIED = {
    # nested down to depth 7, the deepest a directory stays in place
    "n1/n2/n3/n4/n5/n6/n7/deep.txt": "seven levels down\n",
    "n1/top.txt": "top\n",
    "empty": Dir(),
    **{f"sizes/s{n}": n for n in SIZES},
    "sizes/big.bin": 3 * 1024 * 1024 + 5,
    "hl/orig.dat": 5000,
    "hl/link.dat": HardLink("hl/orig.dat"),
    "names/hello world!.txt": "blank and bang\n",
    "names/my-file~1.c": "dash and tilde\n",
    "names/a,b;c.txt": "comma and semicolon\n",
    "names/x.y.z": "two dots\n",
    "names/archive.tar.gz": "tar.gz\n",
    "names/README": "no dot\n",
    "names/.profile": "leading dot\n",
    "names/a_very_long_file_name.text": "long\n",
    "names/long name with spaces.document": "long with blanks\n",
    f"names/{LONG_41}": "41 letters, no dot\n",
    "names/sub dir/inner.txt": "in a directory with a blank\n",
    "names/dir.ext/inner.txt": "in a directory with a dot\n",
    "names/secret": "hidden by -hide\n",
    "coll/longfilename1.txt": "first\n",
    "coll/longfilename2.txt": "second\n",
    "coll/Data/f.txt": "upper\n",
    "coll/data/f.txt": "lower\n",
    "skip/a.o": "excluded\n",
    "skip/a.obj": "kept\n",
    "skip/sub/b.o": "excluded too\n",
    "secret/inner.txt": "inside a hidden directory\n",
}

# Identifiers of the names that need a rule (the rest are plain 8.3 names).
LEVEL1_NAMES = {
    "names/hello world!.txt": "HELLO_WO.TXT;1",
    "names/my-file~1.c": "MY_FILE_.C;1",
    "names/a,b;c.txt": "A_B_C.TXT;1",
    "names/x.y.z": "X_Y.Z;1",
    "names/archive.tar.gz": "ARCHIVE.TGZ;1",
    "names/README": "README.;1",
    "names/.profile": "_PROFILE.;1",
    "names/a_very_long_file_name.text": "A_VERY_L.TEX;1",
    "names/long name with spaces.document": "LONG_NAM.DOC;1",
    f"names/{LONG_41}": "ABCDEFGH.;1",
    "names/sub dir": "SUB_DIR",
    "names/dir.ext": "DIR.EXT",
    "sizes/big.bin": "BIG.BIN;1",
}
LONG_NAMES = {
    **LEVEL1_NAMES,
    "names/hello world!.txt": "HELLO_WORLD_.TXT;1",
    "names/my-file~1.c": "MY_FILE_1.C;1",
    "names/a_very_long_file_name.text": "A_VERY_LONG_FILE_NAME.TEXT;1",
    "names/long name with spaces.document": "LONG_NAME_WITH_SPACES.DOCUMENT;1",
    f"names/{LONG_41}": LONG_41[:30].upper() + ".;1",
    "coll/longfilename1.txt": "LONGFILENAME1.TXT;1",
    "coll/longfilename2.txt": "LONGFILENAME2.TXT;1",
}

BUILDS = {
    # name: (extra options, identifiers, long names)
    "level1": ([], LEVEL1_NAMES, False),
    "cache-inodes": (["-cache-inodes"], LEVEL1_NAMES, False),
    "level2": (["-iso-level", "2"], LONG_NAMES, True),
    "level3": (["-iso-level", "3"], LONG_NAMES, True),
    "full-names": (["-l"], LONG_NAMES, True),
}


def collision_names(src: Path, long_names: bool) -> dict[str, str]:
    """Identifiers of the colliding names in coll/.

    Of two names with one identifier, the one the scan reads later (readdir
    order, which os.listdir shows) is renamed with the 000 suffix.
    """
    order = os.listdir(src / "coll")
    first_data, second_data = [n for n in order if n in ("Data", "data")]
    names = {f"coll/{first_data}": "DATA", f"coll/{second_data}": "DATA000"}
    if not long_names:
        first, second = [n for n in order if n.startswith("longfilename")]
        names[f"coll/{first}"] = "LONGFILE.TXT;1"
        names[f"coll/{second}"] = "LONGF000.TXT;1"
    return names


@pytest.fixture(scope="module")
def work(tmp_path_factory) -> Path:
    base = tmp_path_factory.mktemp("iso")
    write_tree(base / "src", VARIED)
    return base


@pytest.fixture(scope="module")
def varied(quorvel, work):
    """build(name) -> (image, expected tree), each build made once."""
    cache: dict = {}

    def build(name: str):
        if name not in cache:
            extra, names, long_names = BUILDS[name]
            img, _ = build_image(quorvel, COMMON_ARGS + extra, ["src"], work, f"{name}.iso")
            mapping = readers.iso_names(
                {**names, **collision_names(work / "src", long_names)},
                level=2 if long_names else 1)
            cache[name] = (img, expected_tree(work / "src", mapping, omit=OMITTED))
        return cache[name]

    return build


def _pycdlib_records(img) -> dict:
    return readers.read_pycdlib(img, "iso9660")


@pytest.mark.parametrize("build", list(BUILDS))
def test_readers_see_the_source_tree(varied, build):
    img, expected = varied(build)
    assert_all_readers_agree(img, expected, "iso9660")


@pytest.mark.kernel
@pytest.mark.parametrize("build", ["level1", "level3"])
def test_kernel_sees_the_source_tree_without_warnings(varied, build):
    img, expected = varied(build)
    assert_all_readers_agree(img, expected, "iso9660", kernel=True)


@pytest.mark.parametrize("build, shared", [("level1", False), ("cache-inodes", True)])
def test_hard_links_share_data_only_with_cache_inodes(varied, build, shared):
    img, _ = varied(build)
    tree = _pycdlib_records(img)
    orig, link = tree["HL/ORIG.DAT"], tree["HL/LINK.DAT"]
    assert orig.md5 == link.md5
    assert (orig.extent == link.extent) is shared, (orig.extent, link.extent)


# -- size report, output targets ------------------------------------------


@pytest.mark.parametrize("extra", [[], ["-no-pad"]], ids=["pad", "no-pad"])
def test_print_size_is_the_image_size_and_writes_nothing(quorvel, work, extra):
    img, _ = build_image(quorvel, COMMON_ARGS + extra, ["src"], work, "sized.iso")
    size = img.stat().st_size
    img.unlink()
    _, proc = build_image(quorvel, COMMON_ARGS + extra + ["-print-size"], ["src"], work,
                          "sized.iso")
    assert proc.stdout_text.strip().isdigit(), proc.stdout_text
    assert proc.stdout_text == f"{size // SECTOR}\n"
    assert size % SECTOR == 0
    assert not img.exists()


@pytest.mark.parametrize("target, code", [
    ("a_directory", errno.EISDIR),
    ("no/such/dir/out.iso", errno.ENOENT),
    ("/dev/full", errno.ENOSPC),
])
def test_unwritable_output_fails_with_the_error_number(quorvel, work, target, code):
    (work / "a_directory").mkdir(exist_ok=True)
    _, proc = build_image(quorvel, ["-m", "big.bin"], ["src"], work, target, check=False)
    assert proc.returncode == code, proc.stderr_text
    assert "extents written" not in proc.stderr_text


def _descriptor_sectors(data: bytes) -> tuple[int, int]:
    """(primary descriptor sector, version block sector = after the terminator)."""
    sector = 16
    while data[sector * SECTOR + 1:sector * SECTOR + 6] == b"CD001":
        if data[sector * SECTOR] == 255:
            return 16, sector + 1
        sector += 1
    raise AssertionError("no volume descriptor set terminator")


def test_standard_output_image_equals_the_file_apart_from_dates(quorvel, work, varied):
    img, expected = varied("level1")
    piped, _ = build_image(quorvel, COMMON_ARGS, ["src"], work, out=None)
    a, b = img.read_bytes(), piped.read_bytes()
    assert len(a) == len(b)
    pvd, version_block = _descriptor_sectors(a)
    root_date = range(pvd * SECTOR + 156 + 18, pvd * SECTOR + 156 + 25)
    vd_dates = range(pvd * SECTOR + 813, pvd * SECTOR + 881)
    block = range(version_block * SECTOR, (version_block + 1) * SECTOR)
    stray = [i for i in range(len(a)) if a[i] != b[i]
             and i not in root_date and i not in vd_dates and i not in block]
    assert stray == [], f"bytes differ outside dates and the version block: {stray[:10]}"
    assert_all_readers_agree(piped, expected, "iso9660")


SMALL = {"a.txt": "alpha\n", "d/b.bin": 5000, "d/e/c.txt": "gamma\n"}


def test_split_output_pieces(quorvel, make_tree, tmp_path):
    make_tree(SMALL)
    _, proc = build_image(quorvel, ["-quiet", "-split-output"], ["src"], tmp_path, "out")
    pieces = sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("out"))
    assert pieces == ["out_00"], pieces
    whole = tmp_path / "whole.iso"
    whole.write_bytes(b"".join((tmp_path / p).read_bytes() for p in pieces))
    assert_all_readers_agree(whole, expected_tree(tmp_path / "src", {}), "iso9660")


# -- padding ---------------------------------------------------------------


def _data_end(img) -> int:
    """First sector after everything the directory tree points at."""
    import pycdlib
    iso = pycdlib.PyCdlib()
    iso.open(str(img))
    try:
        end = 0
        for dirpath, dirs, files in iso.walk(iso_path="/"):
            for name in [None, *dirs, *files]:
                path = dirpath if name is None else f"{dirpath.rstrip('/')}/{name}"
                rec = iso.get_record(iso_path=path)
                length = rec.get_data_length()
                end = max(end, rec.extent_location() + -(-length // SECTOR))
        return end
    finally:
        iso.close()


@pytest.mark.parametrize("residue, pad", [(0, 16), (1, 31), (9, 23)])
def test_padding_ends_on_16_sectors_after_16_to_31_zero_sectors(
        quorvel, make_tree, tmp_path, residue, pad):
    src = make_tree(SMALL)
    probe, _ = build_image(quorvel, ["-quiet", "-no-pad"], ["src"], tmp_path, "probe.iso")
    base = probe.stat().st_size // SECTOR
    # a filler of k sectors moves the end of the data to a chosen residue
    k = (residue - base) % 16 or 16
    (src / "fill.bin").write_bytes(b"\x5a" * (k * SECTOR))
    nopad, _ = build_image(quorvel, ["-quiet", "-no-pad"], ["src"], tmp_path, "nopad.iso")
    padded, _ = build_image(quorvel, ["-quiet"], ["src"], tmp_path, "padded.iso")
    end = nopad.stat().st_size // SECTOR
    assert nopad.stat().st_size % SECTOR == 0
    assert end == _data_end(nopad) == base + k, "-no-pad image must end with the data"
    assert end % 16 == residue
    data = padded.read_bytes()
    assert len(data) // SECTOR == end + pad
    assert len(data) % (16 * SECTOR) == 0
    assert data[end * SECTOR:] == bytes(pad * SECTOR)
    expected = expected_tree(src, {})
    assert_all_readers_agree(nopad, expected, "iso9660")
    assert_all_readers_agree(padded, expected, "iso9660")


# -- dates and time zones ----------------------------------------------------

WINTER = calendar.timegm((2021, 1, 15, 12, 0, 0))
SUMMER = calendar.timegm((2021, 7, 15, 12, 0, 0))
ZONES = {
    # zone: offset bytes (15-minute units) for the winter and the summer file
    "Asia/Kolkata": (22, 22),
    "America/New_York": (-20, -16),
}


@pytest.fixture(scope="module")
def zoned(quorvel, tmp_path_factory):
    base = tmp_path_factory.mktemp("tz")
    src = write_tree(base / "src", {
        "winter.txt": File("january\n", mtime=WINTER),
        "summer.txt": File("july\n", mtime=SUMMER),
        "d": Dir(mtime=SUMMER),
        "d/x.txt": File("x\n", mtime=WINTER),
    })
    images = {}
    for zone in ZONES:
        img, _ = build_image(quorvel, ["-quiet"], ["src"], base, f"{zone.replace('/', '_')}.iso",
                             env={"TZ": zone})
        images[zone] = img
    return images, expected_tree(src, {})


@pytest.mark.parametrize("zone", list(ZONES))
def test_record_dates_carry_the_local_offset(zoned, zone):
    images, expected = zoned
    tree = _pycdlib_records(images[zone])
    winter, summer = ZONES[zone]
    assert (tree["WINTER.TXT"].tz_offset, tree["SUMMER.TXT"].tz_offset) == (winter, summer)
    assert tree["D"].tz_offset == summer
    for path in ("WINTER.TXT", "SUMMER.TXT", "D", "D/X.TXT"):
        assert tree[path].mtime == expected[path].mtime, path


@pytest.mark.kernel
@pytest.mark.parametrize("zone", list(ZONES))
def test_kernel_mtimes_equal_the_source_mtimes(zoned, zone):
    images, expected = zoned
    trees = assert_all_readers_agree(images[zone], expected, "iso9660", kernel=True)
    assert trees["kernel"]["WINTER.TXT"].mtime == WINTER
    assert trees["kernel"]["SUMMER.TXT"].mtime == SUMMER
