"""Independent readers of quorvel images, all reporting one common tree form.

Every reader function returns a Tree: {relative path: Entry}, the root
itself left out, paths joined with "/" and made of *canonical* names (see
canonical_name). A field a reader cannot report stays None and is not
compared.

Readers (none of them shares code with quorvel):
  read_iso_info   libcdio's iso-info (listing) and iso-read (contents)
  read_7z         7-Zip's 7zz (listing and extraction)
  read_bsdtar     libarchive's bsdtar (extraction)
  read_pycdlib    python3-pycdlib, used only to open and read images
  read_kernel     the Linux kernel's isofs driver, through kmount

A variant says which view of the image is checked ("iso9660", "rockridge",
"joliet", "udf", "boot"), which readers can show that view and how, and
which attributes are compared. Add a variant or a reader in VARIANTS and
_READERS below; nothing else needs to know.
"""

from __future__ import annotations

import calendar
import hashlib
import io
import os
import re
import shutil
import stat
import subprocess
import tempfile
import warnings
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

SECTOR = 2048
REPO = Path(__file__).resolve().parents[2]


# --------------------------------------------------------------------------
# The common form


@dataclass
class Entry:
    type: str  # f d l c b p s
    size: int | None = None  # regular files only
    md5: str | None = None  # regular files only; "MISSING" when unreadable
    mode: int | None = None  # permission bits incl. suid/sgid/sticky
    uid: int | None = None
    gid: int | None = None
    nlink: int | None = None
    mtime: int | None = None  # epoch seconds
    target: str | None = None  # symbolic links
    rdev: tuple[int, int] | None = None  # devices: (major, minor)
    ident: str | None = None  # identifier exactly as recorded (raw readers)
    extent: int | None = None  # first sector of the data
    tz_offset: int | None = None  # recording date offset byte, 15-min units


Tree = dict[str, Entry]

# Fields compared against the expected tree. ident is compared whenever
# both sides carry one; extent is compared between readers, not against the
# source (see assert_all_readers_agree).
BASIC_FIELDS = ("type", "size", "md5")
POSIX_FIELDS = ("mode", "uid", "gid", "nlink", "mtime", "target", "rdev")


def md5_file(path: Path | str) -> str:
    h = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


_TYPE_OF_MODE = {
    stat.S_IFREG: "f", stat.S_IFDIR: "d", stat.S_IFLNK: "l", stat.S_IFCHR: "c",
    stat.S_IFBLK: "b", stat.S_IFIFO: "p", stat.S_IFSOCK: "s",
}


def type_of_mode(mode: int) -> str:
    return _TYPE_OF_MODE.get(stat.S_IFMT(mode), "?")


# --------------------------------------------------------------------------
# Variants: which view, which readers, which fields


@dataclass(frozen=True)
class Variant:
    name: str
    # How names look: "iso" = ISO 9660 identifiers (version and lone
    # trailing dot stripped), "source" = the source names themselves.
    names: str
    # Fields compared with the expected tree besides type/size/md5.
    fields: tuple[str, ...]
    iso_info_args: tuple[str, ...] | None  # None: reader not suited
    pycdlib_view: str | None
    kernel_opts: str | None
    kernel_fs: str = "iso9660"
    bsdtar_options: str | None = None  # None: reader not suited
    # 7zz picks its own view (Joliet, then Rock Ridge, then plain names):
    # it takes part when the image's preferred view is this variant.
    seven_zip_view: str | None = None


VARIANTS: dict[str, Variant] = {
    # Plain ISO 9660 names. The kernel gets map=off so that it shows the
    # identifiers as recorded (map=normal lower-cases and strips ";1").
    # mtime: every directory record carries the source mtime with the
    # local offset, so a reader that converts it must get the source time.
    "iso9660": Variant(
        name="iso9660", names="iso", fields=("mtime",),
        iso_info_args=("--no-rock-ridge", "--no-joliet"),
        pycdlib_view="iso9660",
        kernel_opts="norock,nojoliet,map=off,check=strict",
        bsdtar_options="iso9660:!rockridge,iso9660:!joliet",
        seven_zip_view="iso9660"),
    "rockridge": Variant(
        name="rockridge", names="source", fields=POSIX_FIELDS,
        iso_info_args=("--no-joliet",),
        pycdlib_view="rockridge",
        kernel_opts="nojoliet,check=strict",
        bsdtar_options="iso9660:!joliet",
        seven_zip_view="rockridge"),
    "joliet": Variant(
        name="joliet", names="source", fields=("mtime",),
        iso_info_args=("--no-rock-ridge",),
        pycdlib_view="joliet",
        kernel_opts="norock,check=strict",
        bsdtar_options="iso9660:!rockridge",
        seven_zip_view="joliet"),
    # UDF: iso-info -U / iso-read -U (see _read_iso_info_udf), the kernel's
    # udf driver, pycdlib's udf view and 7zz (which prefers UDF).
    "udf": Variant(
        name="udf", names="source", fields=("mtime",),
        iso_info_args=("-U",), pycdlib_view="udf",
        kernel_opts="", kernel_fs="udf",
        bsdtar_options=None, seven_zip_view="udf"),
    # El Torito images: the file tree is checked like the plain view (the
    # boot catalog and image are ordinary entries unless hidden).
    "boot": Variant(
        name="boot", names="iso", fields=("mtime",),
        iso_info_args=("--no-rock-ridge", "--no-joliet"),
        pycdlib_view="iso9660",
        kernel_opts="norock,nojoliet,map=off,check=strict",
        bsdtar_options="iso9660:!rockridge,iso9660:!joliet",
        seven_zip_view="iso9660"),
}


def variant_of(v: str | Variant) -> Variant:
    return v if isinstance(v, Variant) else VARIANTS[v]


# --------------------------------------------------------------------------
# Names: the one place where readers' name quirks are undone

_VERSION = re.compile(r";[0-9]*$")

# How each reader shows an ISO 9660 identifier such as "README.;1":
#   pycdlib (iso9660 view)      README.;1   exactly as recorded
#   kernel with map=off         README.;1   exactly as recorded
#   7zz, bsdtar                 README      version and lone dot stripped
#   iso-info / iso-read         readme      also lower-cased
#   kernel with map=normal      readme      also lower-cased
_CASE_FOLDING_READERS = {"iso-info", "kernel-mapped"}


def canonical_iso_name(ident: str) -> str:
    """ISO 9660 identifier -> canonical name: no ";N", no lone final dot."""
    name = _VERSION.sub("", ident)
    if name.endswith(".") and len(name) > 1:
        name = name[:-1]
    return name


def canonical_name(reader: str, variant: Variant, name: str) -> str:
    """Turn a name as `reader` shows it into the canonical form."""
    if variant.names == "iso":
        name = canonical_iso_name(name)
        if reader in _CASE_FOLDING_READERS:
            name = name.upper()
        return name
    if variant.name == "joliet":
        return _VERSION.sub("", name)
    return name


def _join(parent: str, name: str) -> str:
    return f"{parent}/{name}" if parent else name


# --------------------------------------------------------------------------
# Building images


def build_image(quorvel, args, sources, cwd, out: str | Path | None = "image.iso",
                env: dict | None = None, check: bool = True, timeout: float = 600):
    """Run quorvel [args] -o OUT [sources] in cwd.

    Returns (path of the image or None, CompletedProcess). With out=None no
    -o is given and the image is read from standard output into
    cwd/"stdout.iso". With check, a non-zero status fails with stderr.
    """
    cwd = Path(cwd)
    cmd = [str(quorvel), *map(str, args)]
    path = None
    if out is not None:
        path = Path(out) if Path(out).is_absolute() else cwd / out
        cmd += ["-o", str(out)]
    cmd += [str(s) for s in sources]
    full_env = dict(os.environ)
    full_env.update(env or {})
    if out is None:
        path = cwd / "stdout.iso"
        with open(path, "wb") as sink:
            proc = subprocess.run(cmd, cwd=cwd, env=full_env, stdout=sink,
                                  stderr=subprocess.PIPE, timeout=timeout)
        proc.stdout = b""
    else:
        proc = subprocess.run(cmd, cwd=cwd, env=full_env, capture_output=True,
                              timeout=timeout)
    proc.stdout_text = proc.stdout.decode(errors="replace")
    proc.stderr_text = proc.stderr.decode(errors="replace")
    if check and proc.returncode != 0:
        raise AssertionError(
            f"quorvel failed with status {proc.returncode}: {' '.join(cmd)}\n"
            f"--- stderr ---\n{proc.stderr_text}")
    return path, proc


# --------------------------------------------------------------------------
# The expected tree


def entry_of_file(p: Path, st: os.stat_result) -> Entry:
    """The common form of one file on the local disc, from its lstat."""
    kind = type_of_mode(st.st_mode)
    e = Entry(type=kind, mode=stat.S_IMODE(st.st_mode), uid=st.st_uid, gid=st.st_gid,
              nlink=st.st_nlink, mtime=int(st.st_mtime))
    if kind == "f":
        e.size = st.st_size
        e.md5 = md5_file(p)
    elif kind == "l":
        e.target = os.readlink(p)
    elif kind in "cb":
        e.rdev = (os.major(st.st_rdev), os.minor(st.st_rdev))
    return e


def iso_names(overrides: dict[str, str] | None = None, level: int = 1):
    """Mapping for ISO 9660 images: source relpath -> identifier as recorded.

    Names given in `overrides` (relpath -> identifier, e.g. "README.;1" or
    "SUB_DIR") win. Other names must be plain enough that the identifier is
    obvious: letters, digits and "_" with at most one dot, within 8.3 at
    level 1 (or 31 characters otherwise); they are upper-cased, and files get
    "." when they lack one and ";1". Anything else raises, so that a test
    states what it expects instead of the harness guessing.
    """
    overrides = dict(overrides or {})
    plain = re.compile(r"^[A-Za-z0-9_]+(\.[A-Za-z0-9_]*)?$")

    def mapping(rel: str, name: str, is_dir: bool) -> str:
        if rel in overrides:
            return overrides[rel]
        if not plain.match(name):
            raise ValueError(f"no obvious ISO 9660 identifier for {rel!r}: "
                             "give it in overrides")
        base, dot, ext = name.partition(".")
        if level == 1 and (len(base) > 8 or len(ext) > 3 or (is_dir and dot)):
            raise ValueError(f"{rel!r} is not an 8.3 name: give it in overrides")
        if level != 1 and len(name) > 30:
            raise ValueError(f"{rel!r} is too long: give it in overrides")
        ident = name.upper()
        if not is_dir:
            if not dot:
                ident += "."
            ident += ";1"
        return ident

    return mapping


def expected_tree(source_dir, mapping: Callable | dict | None = None,
                  omit: tuple | list | set = (), variant: str | Variant = "iso9660",
                  follow_links: bool = False) -> Tree:
    """Describe source_dir as a reader should show it.

    mapping: None keeps source names; a callable (relpath, name, is_dir) ->
    identifier as recorded (see iso_names); a dict {relpath: identifier}
    is taken as iso_names(dict). omit: source relpaths left out (excluded
    or hidden entries; their subtrees too).
    """
    v = variant_of(variant)
    if isinstance(mapping, dict):
        mapping = iso_names(mapping)
    omit = {str(o).strip("/") for o in omit}
    root = Path(source_dir)
    tree: Tree = {}

    def walk(src: Path, rel: str, image_path: str):
        for name in sorted(os.listdir(src)):
            srel = _join(rel, name)
            if srel in omit:
                continue
            p = src / name
            st = os.stat(p) if follow_links else os.lstat(p)
            kind = type_of_mode(st.st_mode)
            ident = mapping(srel, name, kind == "d") if mapping else name
            cname = canonical_iso_name(ident) if v.names == "iso" else ident
            ipath = _join(image_path, cname)
            if ipath in tree:
                raise ValueError(f"expected tree has {ipath!r} twice")
            e = entry_of_file(p, st)
            e.ident = ident if mapping else None
            tree[ipath] = e
            if kind == "d":
                walk(p, srel, ipath)

    walk(root, "", "")
    return tree


# --------------------------------------------------------------------------
# Readers


def _run(cmd, **kw) -> subprocess.CompletedProcess:
    kw.setdefault("capture_output", True)
    kw.setdefault("timeout", 600)
    env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
    return subprocess.run([str(c) for c in cmd], env=env, **kw)


GUEST_BOOT_DIED = "guest died in stage boot"


def run_guest(cmd, boot_failed_status: int, **kw) -> subprocess.CompletedProcess:
    """Runs kmount or krun, again (at most twice more) when the guest kernel
    died while booting, before it touched any image: under heavy load an
    emulated guest's timer check can fail ("IO-APIC + timer doesn't work")."""
    for _ in range(3):
        proc = _run(cmd, **kw)
        err = proc.stderr if isinstance(proc.stderr, str) else proc.stderr.decode("utf-8", errors="replace")
        if proc.returncode != boot_failed_status or GUEST_BOOT_DIED not in err:
            return proc
    return proc


def _require(tool: str, package: str) -> str:
    path = shutil.which(tool)
    if not path:
        raise AssertionError(f"reader {tool!r} is missing: apt-get install {package}")
    return path


def _walk_extracted(root: Path) -> dict[str, Entry]:
    """Tree of an extracted copy (names as the extractor wrote them)."""
    out: dict[str, Entry] = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            p = Path(dirpath) / name
            rel = p.relative_to(root).as_posix()
            st = os.lstat(p)
            e = entry_of_file(p, st)
            e.nlink = None  # an extractor's link counts say nothing of the image
            out[rel] = e
    return out


def _renamed(raw: dict[str, Entry], reader: str, v: Variant) -> Tree:
    tree: Tree = {}
    for rel, e in raw.items():
        tree["/".join(canonical_name(reader, v, part) for part in rel.split("/"))] = e
    return tree


_ISO_INFO_PLAIN = re.compile(
    r"^\s+([-d])\s+\[LSN\s+(\d+)\]\s+(\d+)\s+\w{3}\s+\d+\s+\d{4}\s+[\d:]{8}  (.*)$")
_ISO_INFO_RR = re.compile(
    r"^\s+([-dlcbps][-rwxsStT]{9})\s+(\d+)\s+(\d+)\s+(\d+)\s+\[LSN\s+(\d+)\]\s+"
    r"(\d+)\s+\w{3}\s+\d+\s+\d{4}\s+[\d:]{8}  (.*)$")
_PERM_BITS = [(0o400, "r"), (0o200, "w"), (0o100, "x"), (0o040, "r"), (0o020, "w"),
              (0o010, "x"), (0o004, "r"), (0o002, "w"), (0o001, "x")]


def _parse_ls_mode(text: str) -> int:
    """Permission bits of an ls-style mode such as "-rwsr-xr-T"."""
    mode = 0
    for pos, (bit, letter) in enumerate(_PERM_BITS, start=1):
        c = text[pos]
        if c == letter or (letter == "x" and c in "st"):
            mode |= bit
    for pos, special in ((3, 0o4000), (6, 0o2000), (9, 0o1000)):
        if text[pos] in "sStT":
            mode |= special
    return mode


def _iso_info_listing(img, args) -> dict[str, Entry]:
    """Parse iso-info -l: {path as shown: Entry without contents}."""
    tool = _require("iso-info", "libcdio-utils")
    proc = _run([tool, "--no-header", "-l", "-i", img, *args])
    if proc.returncode != 0:
        raise AssertionError(f"iso-info failed ({proc.returncode}): "
                             f"{proc.stderr.decode(errors='replace')}")
    raw: dict[str, Entry] = {}
    current = None
    for line in proc.stdout.decode("utf-8", errors="surrogateescape").splitlines():
        if line.startswith("/") and line.endswith(":"):
            current = line[:-1].strip("/")
            continue
        if current is None:
            continue
        m = _ISO_INFO_RR.match(line)
        if m:
            perm, nlink, uid, gid, lsn, size, name = m.groups()
            kind = perm[0].replace("-", "f")
            e = Entry(type=kind, mode=_parse_ls_mode(perm), nlink=int(nlink),
                      uid=int(uid), gid=int(gid), extent=int(lsn))
            if kind == "l" and " -> " in name:
                name, e.target = name.split(" -> ", 1)
        else:
            m = _ISO_INFO_PLAIN.match(line)
            if not m:
                continue
            kind, lsn, size, name = m.groups()
            kind = kind.replace("-", "f")
            e = Entry(type=kind, extent=int(lsn))
        if name in (".", ".."):
            continue
        if kind == "f":
            e.size = int(size)
        raw[_join(current, name)] = e
    return raw


def _read_iso_info_udf(img, v: Variant) -> Tree:
    """iso-info -U (without -i and -l, which show the ISO 9660 tree) lists
    the UDF tree as "size /path" lines, directories as "size /dir/.";
    iso-read -U fetches a file by its UDF path. Both take a name in the 8-bit
    CS0 form as its raw Latin-1 bytes, a 16-bit name as UTF-8: a listed name
    that is not valid UTF-8 is read as Latin-1 (an 8-bit name whose bytes
    happen to form UTF-8 would be misread; the tests avoid such names)."""
    tool = _require("iso-info", "libcdio-utils")
    reader = _require("iso-read", "libcdio-utils")
    proc = _run([tool, "-U", "--no-header", str(img)])
    if proc.returncode != 0:
        raise AssertionError(f"iso-info -U failed ({proc.returncode}): "
                             f"{proc.stderr.decode(errors='replace')}")
    raw: dict[str, Entry] = {}
    shown: dict[str, bytes] = {}
    for line in proc.stdout.split(b"\n"):
        m = re.match(rb"^\s*(\d+) (/.*)$", line)
        if not m:
            continue
        size, path = int(m.group(1)), m.group(2)
        is_dir = path.endswith(b"/.")
        if is_dir:
            path = path[:-2]
        if not path:
            continue
        try:
            rel = path.decode("utf-8").strip("/")
        except UnicodeDecodeError:
            rel = path.decode("latin-1").strip("/")
        raw[rel] = Entry(type="d" if is_dir else "f", size=None if is_dir else size)
        shown[rel] = path
    with tempfile.TemporaryDirectory(prefix="iso-read-") as tmp:
        out = Path(tmp) / "data"
        for rel, e in raw.items():
            if e.type != "f":
                continue
            r = _run([reader, "-U", "-i", str(img), "-e", os.fsdecode(shown[rel]), "-o", out])
            e.md5 = md5_file(out) if r.returncode == 0 and out.exists() else "MISSING"
            if out.exists():
                out.unlink()
    return _renamed(raw, "iso-info", v)


def read_iso_info(img, variant: str | Variant = "iso9660") -> Tree:
    """iso-info -l for the listing, iso-read for every file's contents."""
    v = variant_of(variant)
    if v.iso_info_args is None:
        raise ValueError(f"iso-info does not show the {v.name} view")
    if v.name == "udf":
        return _read_iso_info_udf(img, v)
    reader = _require("iso-read", "libcdio-utils")
    raw = _iso_info_listing(img, v.iso_info_args)
    # iso-read finds files by the names iso-info shows without Joliet (Rock
    # Ridge names when present, else the translated ISO 9660 names); for
    # the Joliet view, reach each file through its data extent.
    shown = {rel: "/" + rel for rel in raw}
    if v.name == "joliet":
        by_extent = {(e.extent, e.size): rel
                     for rel, e in _iso_info_listing(img, ("--no-joliet",)).items()
                     if e.type == "f"}
        shown = {rel: "/" + by_extent[(e.extent, e.size)] for rel, e in raw.items()
                 if (e.extent, e.size) in by_extent}
    with tempfile.TemporaryDirectory(prefix="iso-read-") as tmp:
        out = Path(tmp) / "data"
        for rel, e in raw.items():
            if e.type != "f":
                continue
            if rel not in shown:
                e.md5 = "MISSING (no ISO 9660 record with the same extent)"
                continue
            extra = ["-U"] if v.name == "udf" else []
            r = _run([reader, "-i", img, "-e", shown[rel], "-o", out, *extra])
            e.md5 = md5_file(out) if r.returncode == 0 and out.exists() else "MISSING"
            if out.exists():
                out.unlink()
    return _renamed(raw, "iso-info", v)


# 7-Zip shows every El Torito boot image a second time, outside the file
# system, as "[BOOT]/<n>-Boot-<emulation>.img"; read_7z leaves that view out
# and read_7z(..., boot_images=True) returns only it (raw names).
SEVEN_ZIP_BOOT_DIR = "[BOOT]"


def _7z_complaints(tool, img) -> str:
    """What 7-Zip says is wrong with an archive ("ERRORS: ...; WARNINGS:
    ..."), which its bare listing (-ba) leaves out."""
    text = _run([tool, "l", img]).stdout.decode(errors="replace")
    found: dict[str, list[str]] = {"ERRORS": [], "WARNINGS": []}
    section = None
    for line in text.splitlines():
        if line.rstrip(":") in found and line.endswith(":"):
            section = line[:-1]
        elif section and line.strip() and " = " not in line:
            found[section].append(line.strip())
        else:
            section = None
    return "; ".join(f"{name}: {', '.join(lines)}" for name, lines in found.items() if lines)


def read_7z(img, variant: str | Variant = "iso9660", boot_images: bool = False) -> Tree:
    """7zz l -slt for the listing, 7zz x for the contents."""
    v = variant_of(variant)
    tool = _require("7zz", "7zip")
    proc = _run([tool, "l", "-slt", "-ba", img])
    if proc.returncode != 0:
        raise AssertionError(f"7zz l failed ({proc.returncode}): {_7z_complaints(tool, img)}\n"
                             f"{proc.stdout.decode(errors='replace')}"
                             f"{proc.stderr.decode(errors='replace')}")
    raw: dict[str, Entry] = {}
    blocks = proc.stdout.decode("utf-8", errors="surrogateescape").split("\n\n")
    for block in blocks:
        props = {}
        for line in block.splitlines():
            k, sep, val = line.partition(" = ")
            if sep:
                props[k] = val
            elif line.endswith(" ="):
                props[line[:-2]] = ""
        if "Path" not in props:
            continue
        mode_text = props.get("Mode", "")
        if props.get("Folder") == "+":
            kind = "d"
        elif mode_text[:1] in ("l", "c", "b", "p", "s"):
            kind = mode_text[0]
        else:
            kind = "f"
        e = Entry(type=kind)
        if mode_text and v.names == "source":
            e.mode = _parse_ls_mode(mode_text)
        if kind == "f":
            e.size = int(props.get("Size") or 0)
        if kind == "l":
            e.target = props.get("Symbolic Link")
            # 7zz writes a "/" after every "." and ".." component, also
            # after the last one ("." shows as "./"). A Rock Ridge link
            # target cannot end in "/", so a final "/" is 7zz's own.
            if e.target and len(e.target) > 1 and e.target.endswith("/"):
                e.target = e.target[:-1]
        raw[props["Path"]] = e
    with tempfile.TemporaryDirectory(prefix="7z-") as tmp:
        # -snld20: links with ".." or an absolute target are extracted too
        # (else 7zz refuses them as "dangerous" and fails); targets come
        # from the listing above, only file contents from the extraction.
        r = _run([tool, "x", "-y", "-snl", "-snld20", f"-o{tmp}", img])
        extracted = _walk_extracted(Path(tmp))
        for rel, e in raw.items():
            if e.type == "f":
                got = extracted.get(rel)
                e.md5 = got.md5 if got and got.type == "f" else "MISSING"
        if r.returncode != 0 and not any(e.md5 == "MISSING" for e in raw.values()):
            raise AssertionError(f"7zz x failed ({r.returncode}): "
                                 f"{r.stdout.decode(errors='replace')}")
    in_boot = {k for k in raw if k == SEVEN_ZIP_BOOT_DIR or k.startswith(SEVEN_ZIP_BOOT_DIR + "/")}
    if boot_images:
        return {k: raw[k] for k in in_boot}
    return _renamed({k: e for k, e in raw.items() if k not in in_boot}, "7zz", v)


_BSDTAR_LINE = re.compile(
    r"^([-hdlcbps][-rwxsStT]{9})\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s+"
    r"\w{3}\s+\d+\s+(?:\d\d:\d\d|\d{4})\s(.*)$")


def read_bsdtar(img, variant: str | Variant = "iso9660") -> Tree:
    """bsdtar -tv for types, owners, modes, devices and link targets;
    bsdtar -x into a temporary folder for sizes, contents and times."""
    v = variant_of(variant)
    if v.bsdtar_options is None:
        raise ValueError(f"bsdtar does not show the {v.name} view")
    tool = _require("bsdtar", "libarchive-tools")
    opts = ["--options", v.bsdtar_options]
    listing = _run([tool, *opts, "-tv", "--numeric-owner", "-f", img])
    if listing.returncode != 0:
        raise AssertionError(f"bsdtar -t failed: {listing.stderr.decode(errors='replace')}")
    raw: dict[str, Entry] = {}
    for line in listing.stdout.decode("utf-8", errors="surrogateescape").splitlines():
        m = _BSDTAR_LINE.match(line)
        if not m:
            raise AssertionError(f"unexpected bsdtar line: {line!r}")
        perm, nlink, uid, gid, size, name = m.groups()
        kind = {"-": "f", "h": "f"}.get(perm[0], perm[0])
        e = Entry(type=kind, mode=_parse_ls_mode(perm), uid=int(uid), gid=int(gid),
                  nlink=int(nlink))
        if perm[0] == "l":
            name, _, e.target = name.partition(" -> ")
        elif " link to " in name:  # a second name of data already listed
            name = name.partition(" link to ")[0]
        if kind in "cb":
            major, minor = (int(x) for x in size.split(","))
            # libarchive takes PN as the two halves of a 64-bit dev_t
            dev = _glibc_makedev(major, minor)
            e.rdev = pn_device(dev >> 32, dev & 0xFFFFFFFF)
        name = name.rstrip("/")
        name = name[2:] if name.startswith("./") else name
        if name in (".", ""):
            continue
        if v.names == "iso":  # no Rock Ridge: bsdtar invents modes and owners
            e.mode = e.uid = e.gid = e.nlink = None
        raw[name] = e
    with tempfile.TemporaryDirectory(prefix="bsdtar-") as tmp:
        same_owner = ["--same-owner"] if os.geteuid() == 0 else []
        r = _run([tool, *opts, "-x", "-p", *same_owner, "-f", img, "-C", tmp])
        extracted = _walk_extracted(Path(tmp))
    not_extracted = []
    for name, e in raw.items():
        got = extracted.get(name)
        if got is None or got.type != e.type:
            not_extracted.append(name)
            if e.type == "f":
                e.md5 = "MISSING"
            continue
        e.mtime = got.mtime
        if e.type == "f":
            e.size, e.md5 = got.size, got.md5
    # bsdtar cannot make device nodes from a (major, minor) PN entry (see
    # above); lost files show as MISSING contents. A failure that lost
    # nothing is the reader's own.
    if r.returncode != 0 and not not_extracted:
        raise AssertionError(f"bsdtar -x failed: {r.stderr.decode(errors='replace')}")
    return _renamed(raw, "bsdtar", v)


def _glibc_makedev(major: int, minor: int) -> int:
    """The dev_t whose glibc major() and minor() bsdtar printed. Computed
    here: os.makedev takes C ints, and a PN high part above 4095 gives a
    minor number beyond them."""
    return (((major & 0xFFF) << 8) | ((major & ~0xFFF) << 32)
            | (minor & 0xFF) | ((minor & ~0xFF) << 12))


def pn_device(high: int, low: int) -> tuple[int, int]:
    """(major, minor) of a Rock Ridge PN entry, read as the Linux kernel does:
    high = major and low = minor, except that a zero high part with a low
    part above 255 holds an old 16-bit device number."""
    if high == 0 and low & ~0xFF:
        return low >> 8, low & 0xFF
    return high, low


def _date_epoch(d) -> int | None:
    """Epoch seconds of a pycdlib 7-byte date (local time + offset byte)."""
    if d is None or not getattr(d, "month", 0):
        return None
    local = calendar.timegm((1900 + d.years_since_1900, d.month, d.day_of_month,
                             d.hour, d.minute, d.second))
    return local - d.gmtoffset * 15 * 60


def _rr_field(rec, name):
    rr = getattr(rec, "rock_ridge", None)
    if rr is None:
        return None
    for entries in (rr.dr_entries, rr.ce_entries):
        value = getattr(entries, name, None)
        if value:
            return value
    return None


def _pycdlib_rock_ridge_listing(iso):
    """(path, is_dir) of the Rock Ridge tree in its true shape.

    pycdlib follows CL entries itself: a placeholder's record is replaced by
    the moved directory's. But iso.walk() names the moved directory's
    contents by the place where it is recorded (rr_moved/...), so the tree is
    walked here by the paths of the true parents instead, and, as the
    kernel does, the moved directories (RE) are left out of the relocation
    directory, which then shows empty.
    """
    def children(path: str):
        here = iso.get_record(rr_path=path).extent_location()
        for child in iso.list_children(rr_path=path):
            if child is None or child.is_dot() or child.is_dotdot():
                continue
            rr = child.rock_ridge
            if rr is not None and rr.relocated_record() and \
                    child.parent.extent_location() == here:
                continue
            name = rr.name() if rr is not None and rr.name() else child.file_identifier()
            yield name.decode("utf-8", errors="surrogateescape"), child.is_dir()

    pending = [""]
    while pending:
        base = pending.pop()
        for name, is_dir in children("/" + base):
            rel = _join(base, name)
            yield rel, is_dir
            if is_dir:
                pending.append(rel)


def read_pycdlib(img, view: str = "iso9660") -> Tree:
    """Walk one view ("iso9660", "rockridge", "joliet", "udf") with pycdlib."""
    try:
        import pycdlib  # Debian's python3-pycdlib; used only to read
    except ImportError:
        raise AssertionError("reader pycdlib is missing: run scripts/deps.sh")
    key = {"iso9660": "iso_path", "rockridge": "rr_path", "joliet": "joliet_path",
           "udf": "udf_path"}[view]
    v = VARIANTS[view]
    iso = pycdlib.PyCdlib()
    iso.open(str(img))
    raw: dict[str, Entry] = {}
    try:
        listing = _pycdlib_rock_ridge_listing(iso) if view == "rockridge" else (
            (_join(dirpath.strip("/"), name), is_dir)
            for dirpath, dirs, files in iso.walk(**{key: "/"})
            for name, is_dir in [(d, True) for d in dirs] + [(f, False) for f in files])
        for rel, is_dir in listing:
            name = rel.rsplit("/", 1)[-1]
            path = "/" + rel
            rec = iso.get_record(**{key: path})
            e = Entry(type="d" if is_dir else "f", ident=name if view == "iso9660" else None)
            if view != "udf":
                e.extent = rec.extent_location()
                e.mtime = _date_epoch(rec.date)
                e.tz_offset = rec.date.gmtoffset
            if view == "rockridge" and rec.rock_ridge is not None:
                px = _rr_field(rec, "px_record")
                if px:
                    mode = px.posix_file_mode
                    e.type = type_of_mode(mode)
                    e.mode = stat.S_IMODE(mode)
                    e.uid, e.gid = px.posix_user_id, px.posix_group_id
                    e.nlink = px.posix_file_links
                # pycdlib files the TF stamps in the order creation,
                # access, modification, attribute change, while RRIP
                # records them as creation, modification, access,
                # attribute change: its access_time holds the
                # modification time (the kernel agrees).
                tf = _rr_field(rec, "tf_record")
                if tf and tf.access_time is not None:
                    e.mtime = _date_epoch(tf.access_time)
                if rec.rock_ridge.is_symlink():
                    e.type = "l"
                    try:
                        e.target = rec.rock_ridge.symlink_path().decode(
                            "utf-8", errors="surrogateescape")
                    except Exception as exc:  # report, do not crash the walk
                        e.target = f"UNREADABLE ({exc})"
                pn = _rr_field(rec, "pn_record")
                if pn and e.type in "cb":
                    e.rdev = pn_device(pn.dev_t_high, pn.dev_t_low)
            if e.type == "f":
                e.size = rec.get_data_length()
                buf = io.BytesIO()
                try:
                    iso.get_file_from_iso_fp(buf, **{key: path})
                    e.md5 = hashlib.md5(buf.getvalue()).hexdigest()
                except Exception as exc:  # report, do not crash the walk
                    e.md5 = f"MISSING ({exc})"
            raw[rel] = e
    finally:
        iso.close()
    return _renamed(raw, "pycdlib", v)


# kmount ------------------------------------------------------------------


def kmount_path() -> Path:
    return Path(os.environ.get("KMOUNT", REPO.parent / "shared" / "tools" / "kmount" / "kmount"))


def kmount_cache() -> Path:
    return Path(os.environ.get("KMOUNT_CACHE", "/var/cache/kmount"))


def kmount_problem() -> str | None:
    """Why the kernel reader cannot run here, or None when it can."""
    tool = kmount_path()
    if not os.access(tool, os.X_OK):
        return f"kmount not found at {tool}"
    stamp = kmount_cache() / "stamp"
    if not stamp.exists():
        return f"kmount is not set up ({stamp} missing; run its setup)"
    return None


# qboot --------------------------------------------------------------------


def qboot_dir() -> Path:
    return Path(os.environ.get("QBOOT_DIR", REPO.parent / "shared" / "tools" / "qboot"))


def qboot_problem() -> str | None:
    """Why images cannot be booted here, or None."""
    tool = qboot_dir() / "qboot"
    if not (tool.is_file() and os.access(tool, os.X_OK)):
        return f"qboot not found at {tool}"
    for need in ("qemu-system-x86_64", "mcopy"):
        if shutil.which(need) is None:
            return f"qboot is not set up ({need} missing; run {qboot_dir() / 'setup'})"
    if not Path("/usr/share/OVMF").is_dir() or not Path("/usr/lib/ISOLINUX/isolinux.bin").is_file():
        return f"qboot is not set up (OVMF or isolinux missing; run {qboot_dir() / 'setup'})"
    return None


def _unescape(text: str) -> str:
    out = bytearray()
    i = 0
    b = text.encode("utf-8", errors="surrogateescape")
    simple = {ord("\\"): b"\\", ord("t"): b"\t", ord("n"): b"\n", ord("r"): b"\r"}
    while i < len(b):
        c = b[i]
        if c == 0x5C and i + 1 < len(b):
            nxt = b[i + 1]
            if nxt in simple:
                out += simple[nxt]
                i += 2
                continue
            if nxt == ord("x") and i + 3 < len(b):
                out.append(int(b[i + 2:i + 4], 16))
                i += 4
                continue
        out.append(c)
        i += 1
    return out.decode("utf-8", errors="surrogateescape")


@dataclass
class KernelResult:
    tree: Tree
    kernel_lines: list[str]  # "kernel:" lines of kmount's stderr (warnings)
    stderr: str
    mount_line: str


def read_kernel(img, opts: str = "", fs: str = "iso9660", dev: str = "cd",
                variant: str | Variant = "iso9660") -> KernelResult:
    """Mount img read-only in a real kernel and list what it shows.

    Returns the tree plus the "kernel:" lines kmount relays, so callers can
    insist that the driver logged nothing.
    """
    problem = kmount_problem()
    if problem:
        raise AssertionError(problem)
    v = variant_of(variant)
    # The guest's own limit is generous: on a machine busy with builds its
    # boot alone can take over a minute, and a hang still ends within _run's.
    guest_limit = 300 + Path(img).stat().st_size // 10_000_000
    cmd = [kmount_path(), "--fs", fs, "--dev", dev, "--timeout", str(guest_limit)]
    if opts:
        cmd += ["--opts", opts]
    proc = run_guest([*cmd, img], 4, timeout=guest_limit + 120)
    out = proc.stdout.decode("utf-8", errors="surrogateescape")
    err = proc.stderr.decode("utf-8", errors="surrogateescape")
    if proc.returncode not in (0, 3):
        raise AssertionError(f"kmount failed with status {proc.returncode}\n{err}")
    lines = out.splitlines()
    if not lines or not lines[0].startswith("path\t"):
        raise AssertionError(f"kmount printed no listing\n{out}\n{err}")
    raw: dict[str, Entry] = {}
    for line in lines[1:]:
        cols = line.split("\t")
        if len(cols) != 13:
            raise AssertionError(f"bad kmount line: {line!r}")
        path, kind, mode, uid, gid, nlink, size, mtime, _at, _ct, target, rdev, md5 = cols
        if path == "/":
            continue
        e = Entry(type=kind, mode=int(mode, 8), uid=int(uid), gid=int(gid),
                  nlink=int(nlink), mtime=int(mtime))
        if kind == "f":
            e.size = int(size)
            e.md5 = "MISSING" if md5.startswith("ERR") else md5
        if kind == "l":
            e.target = _unescape(target)
        if kind in "cb" and rdev != "-":
            major, minor = rdev.split(":")
            e.rdev = (int(major), int(minor))
        rel = _unescape(path).lstrip("/")
        if v.names == "iso" and "map=off" in opts:
            e.ident = rel.rsplit("/", 1)[-1]
        raw[rel] = e
    kernel_lines = [l for l in err.splitlines() if l.startswith("kernel:")]
    problems = [l for l in err.splitlines() if l.startswith("walk:")]
    if problems or proc.returncode == 3:
        kernel_lines += problems or [f"kmount status {proc.returncode}"]
    mount_line = next((l for l in err.splitlines() if l.startswith("mount:")), "")
    label = "kernel" if v.names != "iso" or "map=off" in opts else "kernel-mapped"
    return KernelResult(_renamed(raw, label, v), kernel_lines, err, mount_line)


# --------------------------------------------------------------------------
# Comparing


def preferred_view(img) -> str:
    """The view a reader that picks for itself (7zz) shows for this image."""
    import pycdlib
    iso = pycdlib.PyCdlib()
    iso.open(str(img))
    try:
        if iso.has_udf():
            return "udf"
        if iso.has_joliet():
            return "joliet"
        if iso.has_rock_ridge():
            return "rockridge"
        return "iso9660"
    finally:
        iso.close()


# What the isofs driver logs at every mount of a volume with extensions: a
# report of what it found, not a complaint.
INFORMATIONAL_KERNEL_LINES = (
    re.compile(r"^kernel: ISO 9660 Extensions: (RRIP_1991A|Microsoft Joliet Level [123])$"),
)


def kernel_complaints(lines: list[str], allowed: tuple[str, ...] = ()) -> list[str]:
    """The kernel lines that are not informational nor explicitly allowed."""
    return [l for l in lines
            if not any(p.match(l) for p in INFORMATIONAL_KERNEL_LINES)
            and not any(a in l for a in allowed)]


def compare_trees(expected: Tree, actual: Tree, compare: tuple[str, ...],
                  label: str, limit: int = 25) -> list[str]:
    """Differences of `actual` from `expected`, one line each."""
    diffs: list[str] = []
    for path in sorted(expected.keys() - actual.keys()):
        diffs.append(f"[{label}] missing: {path}")
    for path in sorted(actual.keys() - expected.keys()):
        diffs.append(f"[{label}] unexpected: {path} ({actual[path].type})")
    for path in sorted(expected.keys() & actual.keys()):
        want, got = expected[path], actual[path]
        names = list(compare) + (["ident"] if want.ident and got.ident else [])
        for f in names:
            if f in ("size", "md5") and want.type != "f":
                continue
            w, g = getattr(want, f), getattr(got, f)
            if w is None or g is None:
                continue
            if w != g:
                show = oct if f == "mode" else repr
                diffs.append(f"[{label}] {path}: {f} expected {show(w)}, got {show(g)}")
    if len(diffs) > limit:
        diffs = diffs[:limit] + [f"[{label}] ... {len(diffs) - limit} more differences"]
    return diffs


def _extent_diffs(trees: dict[str, Tree]) -> list[str]:
    diffs = []
    with_extents = {k: t for k, t in trees.items()
                    if any(e.extent is not None for e in t.values())}
    labels = sorted(with_extents)
    for a, b in zip(labels, labels[1:]):
        for path in sorted(with_extents[a].keys() & with_extents[b].keys()):
            ea, eb = with_extents[a][path].extent, with_extents[b][path].extent
            if ea is not None and eb is not None and ea != eb:
                diffs.append(f"[{a} vs {b}] {path}: extent {ea} vs {eb}")
    return diffs


def read_all(img, variant: str | Variant = "iso9660", kernel: bool = False,
             kernel_opts: str | None = None,
             failures: dict[str, str] | None = None) -> dict[str, Tree | KernelResult]:
    """Run every reader suited to the variant; {reader label: tree}.

    A reader that cannot read the image raises, unless `failures` is given:
    then its error goes there under its label and the others still run.
    """
    v = variant_of(variant)
    todo = []
    if v.iso_info_args is not None:
        todo.append(("iso-info", lambda: read_iso_info(img, v)))
    if v.seven_zip_view is not None and preferred_view(img) == v.seven_zip_view:
        todo.append(("7zz", lambda: read_7z(img, v)))
    if v.bsdtar_options is not None:
        todo.append(("bsdtar", lambda: read_bsdtar(img, v)))
    if v.pycdlib_view is not None:
        todo.append(("pycdlib", lambda: read_pycdlib(img, v.pycdlib_view)))
    if kernel and v.kernel_opts is not None:
        opts = v.kernel_opts if kernel_opts is None else kernel_opts
        todo.append(("kernel", lambda: read_kernel(img, opts, fs=v.kernel_fs, variant=v)))
    results: dict = {}
    for label, read in todo:
        try:
            results[label] = read()
        except Exception as exc:
            if failures is None:
                raise
            failures[label] = f"{type(exc).__name__}: {exc}".strip()
    return results


# --------------------------------------------------------------------------
# Rock Ridge: what each reader can show
#
# The expected tree of the Rock Ridge view is the true tree: source names,
# moved directories at their true place, and the relocation directory
# (rr_moved or .rr_moved) as the empty directory the kernel shows. The
# readers fall short of it in known ways, each checked against the kernel
# on real images; rock_ridge_limits applies them to copies of both trees
# before the comparison, and nothing else:
#
#   kernel    (Linux 6.1 isofs) stops collecting NM pieces when the name
#             would reach 254 bytes: a longer name shows as its first
#             pieces. Its iso_date() returns an int: times from 2038-01-19
#             on wrap around 32 bits.
#   bsdtar    hides the relocation directory; its link count of a regular
#             file is the number of names of the same data extent, not PX.
#             It puts no "/" between the last component of one SL entry and
#             the first of the next ("../" + "c00" -> "..c00"): it only
#             continues a component across SL entries.
#   pycdlib   a root component after the first component of a link target
#             (a doubled "/") drops what comes before it in the same SL
#             entry ("a//b" -> "/b"), and a target "/" shows as "": such
#             targets are not compared. It cannot read a link whose first SL
#             entry holds no component record (written when the first
#             component does not fit beside the record's other entries,
#             -no-split-symlink-components): "Trying to get continued on a
#             non-existent component!".
#   iso-info, 7zz
#             read only the part of each Rock Ridge area that is in the
#             directory record, never a continuation area (CE): a long
#             name shows cut to its NM entries in the record, link targets
#             continued in a CE show cut or empty, and an entry whose PX is
#             continued has no mode, owner or link count (iso-info shows
#             "----------" with link count 0). They do not follow CL/RE
#             either: the moved directories show inside the relocation
#             directory and an empty entry stands at the true place.
#   iso-info  shows no sticky bit. It crashes (SIGSEGV) on a link whose PX
#             is in the directory record and whose SL entries are all in a
#             continuation area (as -no-split-symlink-fields writes long
#             targets): see known_failures of assert_all_readers_agree.

CE_BLIND_READERS = ("iso-info", "7zz")
CL_BLIND_READERS = ("iso-info", "7zz")
RELOCATION_DIRS = ("rr_moved", ".rr_moved")
KERNEL_NAME_MAX = 253
# Shorter link targets always fit into the directory record beside a short
# name: CE-blind readers must show them whole.
CUT_TARGET_MIN = 64
# ISO 9660 allows eight levels of directories, the root being the first: a
# directory deeper than seven levels below the root is moved.
ISO_DIR_LEVELS = 7


# --------------------------------------------------------------------------
# Joliet: what each reader can show
#
#   iso-info  (libcdio 2.1) converts a Joliet name into a UTF-8 buffer as
#             long as the UCS-2 name: a name whose UTF-8 form is longer
#             (three bytes per CJK character against two) shows cut to that
#             many bytes, possibly inside a character.


def _iso_info_joliet_name(name: str) -> str:
    encoded = name.encode("utf-8", "surrogateescape")
    return encoded[:2 * len(name)].decode("utf-8", "surrogateescape")


def joliet_limits(label: str, expected: Tree) -> Tree:
    """The expected Joliet tree as the reader `label` can show it."""
    if label != "iso-info":
        return expected
    return {"/".join(map(_iso_info_joliet_name, path.split("/"))): e for path, e in expected.items()}


def _copy_tree(tree: Tree) -> Tree:
    return {p: Entry(**vars(e)) for p, e in tree.items()}


def _resolve_cut_names(expected: Tree, actual: Tree, may_cut: Callable[[str], bool]) -> tuple[Tree, set]:
    """Take an actual name that is a proper prefix of exactly one expected
    sibling for which may_cut(name) holds as that sibling's name."""
    siblings: dict[str, list[str]] = {}
    for path in expected:
        parent, _, name = path.rpartition("/")
        siblings.setdefault(parent, []).append(name)
    out: Tree = {}
    cut: set = set()
    renamed: dict[str, str] = {}
    for path in sorted(actual, key=lambda q: q.count("/")):
        parent, _, name = path.rpartition("/")
        parent = renamed.get(parent, parent)
        full = _join(parent, name)
        if full not in expected:
            # compared as bytes: a cut may fall inside a UTF-8 character,
            # which a reader may show as U+FFFD
            head = name.rstrip("\ufffd").encode("utf-8", "surrogateescape")
            longer = [n for n in siblings.get(parent, []) if n != name and may_cut(n)
                      and n.encode("utf-8", "surrogateescape").startswith(head)]
            if len(longer) == 1:
                full = _join(parent, longer[0])
                cut.add(full)
        renamed[path] = full
        out[full] = actual[path]
    return out, cut


def _pycdlib_shows(target: str) -> bool:
    """Whether pycdlib shows this link target as it is (see above)."""
    return target != "/" and "//" not in target


def _without_some_slashes(full: str, shown: str) -> bool:
    """Whether `shown` is `full` with one or more "/" left out."""
    if len(shown) >= len(full):
        return False
    i = 0
    for c in full:
        if i < len(shown) and shown[i] == c:
            i += 1
        elif c != "/":
            return False
    return i == len(shown)


def rock_ridge_limits(label: str, expected: Tree, actual: Tree) -> tuple[Tree, Tree]:
    """(expected, actual) as far as reader `label` can show them; see above."""
    expected, actual = _copy_tree(expected), _copy_tree(actual)
    if label == "kernel":
        actual, _ = _resolve_cut_names(
            expected, actual, lambda n: len(n.encode("utf-8", "surrogateescape")) > KERNEL_NAME_MAX)
        for e in expected.values():
            if e.mtime is not None:
                e.mtime = (e.mtime + 2**31) % 2**32 - 2**31
    if label == "bsdtar":
        for name in RELOCATION_DIRS:
            if name in expected and not any(p.startswith(name + "/") for p in expected):
                del expected[name]
        for e in expected.values():
            if e.type == "f":
                e.nlink = None
        for path, e in actual.items():
            want = expected.get(path)
            if want is not None and want.target is not None and e.target is not None \
                    and _without_some_slashes(want.target, e.target):
                want.target = e.target
    if label == "pycdlib":
        for path, e in expected.items():
            if e.target is not None:
                if not _pycdlib_shows(e.target):
                    e.target = None
                    continue
                got = actual.get(path)
                if got is not None and got.target is not None and got.target.startswith(
                        "UNREADABLE (Trying to get continued on a non-existent component"):
                    e.target = got.target
    if label == "iso-info":
        for e in expected.values():
            if e.mode is not None:
                e.mode &= ~0o1000
        for e in actual.values():
            if e.nlink == 0:  # no PX in the record part
                e.mode = e.uid = e.gid = e.nlink = None
    if label in CL_BLIND_READERS:
        moved_to = next((n for n in RELOCATION_DIRS if n in actual and n in expected), None)
        if moved_to is not None:
            actual = {p: e for p, e in actual.items() if not p.startswith(moved_to + "/")}
            for path, e in list(expected.items()):
                depth = path.count("/") + 1
                if depth > ISO_DIR_LEVELS + 1:
                    del expected[path]
                elif depth == ISO_DIR_LEVELS + 1 and e.type == "d":
                    # the placeholder: shown as what its record says
                    expected[path] = Entry(type=actual[path].type if path in actual else "d")
                    if path in actual:
                        actual[path].extent = None
    if label in CE_BLIND_READERS:
        actual, cut = _resolve_cut_names(expected, actual, lambda n: True)
        for path in cut:
            actual[path].mode = actual[path].uid = actual[path].gid = actual[path].nlink = None
        for path, e in actual.items():
            want = expected.get(path)
            if (want is not None and want.target is not None and e.target is not None
                    and len(want.target) > CUT_TARGET_MIN and e.target != want.target
                    and want.target.startswith(e.target)):
                want.target = e.target
    return expected, actual


class KnownReaderFailure(UserWarning):
    """A reader failed on an image as it is known to (its own bug): the
    comparison goes on without it, and the failure is shown as a warning."""


def assert_all_readers_agree(img, expected: Tree, variant: str | Variant = "iso9660",
                             kernel: bool = False, kernel_opts: str | None = None,
                             allowed_kernel_lines: tuple[str, ...] = (),
                             known_failures: dict[str, str] | None = None) -> dict:
    """Every suited reader must show `expected`; the kernel must log nothing.

    Compares names, types, sizes and contents, plus the variant's fields
    where a reader reports them, and the recorded identifiers and data
    extents across the readers that show them. Returns {label: Tree}.
    known_failures: {reader label: text}, a reader known to fail on this
    image with an error holding that text (a reader's own bug, explained
    where it is passed); any other failure still counts.
    """
    v = variant_of(variant)
    failures: dict[str, str] = {}
    results = read_all(img, v, kernel=kernel, kernel_opts=kernel_opts, failures=failures)
    trees: dict[str, Tree] = {}
    known = known_failures or {}
    diffs: list[str] = [f"[{label}] could not read the image: {why}"
                        for label, why in failures.items()
                        if not (label in known and known[label] in why)]
    for label, why in failures.items():
        if label in known and known[label] in why:
            # Not compared, but never silently: shown in the warnings summary.
            note = f"[{label}] known failure on {img}, this reader not compared: {why.splitlines()[0]}"
            print(note)
            warnings.warn(KnownReaderFailure(note), stacklevel=2)
    for label, res in results.items():
        tree = res.tree if isinstance(res, KernelResult) else res
        want = expected
        if v.name == "rockridge":
            want, tree = rock_ridge_limits(label, expected, tree)
        trees[label] = tree
        diffs += compare_trees(want, tree, BASIC_FIELDS + v.fields, label)
        if isinstance(res, KernelResult):
            diffs += [f"[kernel] logged: {l}"
                      for l in kernel_complaints(res.kernel_lines, allowed_kernel_lines)]
    diffs += _extent_diffs(trees)
    if diffs:
        raise AssertionError(
            f"readers disagree with the source tree ({v.name} view of {img}):\n  "
            + "\n  ".join(diffs))
    return trees
