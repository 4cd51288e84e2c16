"""Hostile and unlucky input: each row is a tree and options a careless or
hostile user might give. Every row checks the exit status, the message, and,
when an image is made, the tree that two independent readers show (the
kernel among them for the loop and relocation rows).
"""

from __future__ import annotations

import calendar
import functools
import os
import re
import resource
import subprocess
import threading
from pathlib import Path

import pytest

import readers
from fixtures import write_terse_tree as make

# -- running and reading -------------------------------------------------------


def run(quorvel, args, cwd, env=None, stdout=subprocess.PIPE, timeout=120, preexec_fn=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([str(quorvel), *map(str, args)], cwd=cwd, env=full_env, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=timeout, preexec_fn=preexec_fn)


def reduced(tree) -> dict:
    """{path: "d" | md5 of the content | type letter} of a reader's tree."""
    return {p: (e.md5 if e.type == "f" else e.type) for p, e in tree.items()}


def want(spec: dict) -> dict:
    """Expected form: "d" stays, bytes become their md5."""
    import hashlib
    return {p: (hashlib.md5(v).hexdigest() if isinstance(v, bytes) else v) for p, v in spec.items()}


READ = {
    "kernel": lambda img, v: readers.read_kernel(img, readers.VARIANTS[v].kernel_opts, variant=v).tree,
    "pycdlib": lambda img, v: readers.read_pycdlib(img, v),
    "iso-info": lambda img, v: readers.read_iso_info(img, v),
}


def check_views(img: Path, views: dict):
    """views: {(reader, variant): expected spec}; every reader must show it."""
    for (reader, variant), spec in views.items():
        got = reduced(READ[reader](img, variant))
        assert got == want(spec), f"{reader} ({variant}) shows {got}"


DEEP = "d1/d2/d3/d4/d5/d6/d7/d8/d9"
DEEP_TREE = {**{"/".join(DEEP.split("/")[:i]): "d" for i in range(1, 10)}, f"{DEEP}/deep.txt": b"deep\n"}
LOOPS = {"a/b/c/f": b"f\n", "a/up": ("link", ".."), "a/b/up": ("link", ".."), "a/b/c/up": ("link", "..")}
LOOPS_SEEN = {"a": "d", "a/b": "d", "a/b/c": "d", "a/b/c/f": b"f\n"}
LOOPS_EMPTY = {"a/up": "d", "a/b/up": "d", "a/b/c/up": "d"}
SEMI = {";x": b"1\n", ";y": b"2\n", "b": b"3\n"}


def both(spec, variant="rockridge"):
    return {("kernel", variant): spec, ("pycdlib", variant): spec}


def rows(table):
    """The rows of a table (id first, views last) as parameters: only a row
    whose views the kernel reads is marked `kernel`, so the others (status
    and message) run also where kmount is missing."""
    return [pytest.param(*row, id=row[0],
                         marks=[pytest.mark.kernel] if any(k[0] == "kernel" for k in row[-1] or {}) else [])
            for row in table]


# -- corrupt images reported as success ------------------------------------------

CORRUPT = [
    # id, source, options, status, message, views
    *[(f"semicolon{opt}", SEMI, ["-R", opt], 0, None,
       {**both(SEMI), ("iso-info", "iso9660"): None})
      for opt in ("-relaxed-filenames", "-U", "-gbk4dos-filenames")],
    ("loop-cached", {"a/f": b"f\n", "a/up": ("link", "..")}, ["-R", "-f", "-cache-inodes"], 0, None,
     both({"a": "d", "a/f": b"f\n", "a/up": "d"})),
    ("loops-uncached", LOOPS, ["-R", "-f"], 0, None, both({**LOOPS_SEEN, **LOOPS_EMPTY})),
    ("loops-without-rock-ridge", LOOPS, ["-J", "-f"], 0, r"Already cached directory seen \(src/a/up\)\n",
     both(LOOPS_SEEN, "joliet")),
    ("user-rr_moved", {"rr_moved/user.txt": b"user\n", **DEEP_TREE}, ["-R", "-J"], 0, None,
     {("kernel", "rockridge"): {"rr_moved": "d", "rr_moved/user.txt": b"user\n", "rr_moved_1": "d", **DEEP_TREE},
      ("pycdlib", "joliet"): {"rr_moved": "d", "rr_moved/user.txt": b"user\n", **DEEP_TREE}}),
    ("user-.rr_moved", {".rr_moved/user.txt": b"user\n", **DEEP_TREE}, ["-R", "-J", "-hide-rr-moved"], 0, None,
     {("kernel", "rockridge"): {".rr_moved": "d", ".rr_moved/user.txt": b"user\n", ".rr_moved_1": "d",
                                **DEEP_TREE},
      ("pycdlib", "joliet"): {".rr_moved": "d", ".rr_moved/user.txt": b"user\n", **DEEP_TREE}}),
    ("user-file-rr_moved", {"rr_moved": b"file\n", **DEEP_TREE}, ["-R"], 0, None,
     both({"rr_moved": b"file\n", "rr_moved_1": "d", **DEEP_TREE})),
    ("log-is-image", {"f": b"f\n"}, ["-R", "-log-file", "out.iso"], 255,
     r"The log file out.iso is the image file.\n", None),
    ("joliet-replaced-characters", {"a*": b"1\n", "a?": b"2\n"}, ["-J"], 255,
     r"Error: src/a[*?] and src/a[*?] have the same Joliet name\n", None),
    ("rock-ridge-output-charset", {"\udcaee": b"1\n", "\udcafe": b"2\n"},
     ["-R", "-input-charset", "iso8859-1", "-output-charset", "cp437"], 255,
     r"Error: src/.e and src/.e have the same Rock Ridge name\n", None),
    ("rock-ridge-two-grafts", {"x": b"1\n", "y": b"2\n"}, ["-R", "-graft-points"], 255,
     r"Error: 'src/[xy]' and 'src/[xy]' have the same Rock Ridge name 'n'\.\n(.|\n)*"
     r"Unable to sort directory \n", None),
    ("graft-file-named-dotdot", {"f": b"f\n"}, ["-R", "-graft-points"], 255,
     r"Graft point '\.\.' ends in '\.\.': a file cannot take that name\n", None),
    ("graft-file-named-dot", {"f": b"f\n"}, ["-R", "-graft-points"], 255,
     r"Graft point 'a/\.' ends in '\.': a file cannot take that name\n", None),
    ("table-name-directory", {"sub/f": b"f\n", "g": b"g\n"}, ["-R", "-T", "-table-name", "sub"], 255,
     r"src/sub has the name of the translation tables \(-table-name sub\)\n", None),
    *[(f"table-name-{label}", {"f": b"f\n"}, ["-R", "-T", "-table-name", table], 255,
       re.escape(f"Invalid translation table name '{table}'\n"), None)
      for label, table in (("empty", ""), ("dot", "."), ("dotdot", ".."), ("slash", "a/b"))],
    ("image-inside-source", {"f": b"f\n", "out.iso": b"old image\n"}, ["-R"], 0,
     r"Warning: src/out.iso is the image file - ignoring\n", both({"f": b"f\n"})),
]


@pytest.mark.parametrize("name,source,options,status,message,views", rows(CORRUPT))
def test_corrupt_images_are_not_made(quorvel, tmp_path, name, source, options, status, message, views):
    make(tmp_path / "src", source)
    out = "src/out.iso" if name == "image-inside-source" else "out.iso"
    if name == "log-is-image":
        (tmp_path / "out.iso").write_bytes(b"old image\n")
    extra = {"rock-ridge-two-grafts": ["n=src/x", "n=src/y"], "graft-file-named-dotdot": ["..=src/f"],
             "graft-file-named-dot": ["a/.=src/f"]}.get(name, [])
    r = run(quorvel, ["-quiet", *options, "-o", out, *extra, "src"], tmp_path)
    err = r.stderr.decode(errors="surrogateescape")
    assert r.returncode == status, err
    if message is not None:
        assert re.search(message, err), err
    if name == "log-is-image":
        assert (tmp_path / "out.iso").read_bytes() == b"old image\n"
    if views is None:
        return
    img = tmp_path / out
    if ("iso-info", "iso9660") in views:
        # Three files, no renamed "." turned directory: the identifiers differ.
        tree = readers.read_iso_info(img, "iso9660")
        assert sorted(e.type for e in tree.values()) == ["f", "f", "f"], tree
        views = {k: v for k, v in views.items() if k[0] != "iso-info"}
    check_views(img, views)


# -- crash, hang, unbounded memory ----------------------------------------------

# Far above what any row needs, far below what a program reading without
# bound would take before the time-out: such growth fails early, as a failed
# allocation, instead of running into the time-out.
MEMORY_LIMIT_MIB = 1024
# Under AddressSanitizer (its own limits): the resident size, and any one
# allocation (a buffer that doubles as it grows hits this one first).
SANITIZED_LIMITS = f"hard_rss_limit_mb={MEMORY_LIMIT_MIB}:max_allocation_size_mb={MEMORY_LIMIT_MIB // 4}"


@functools.cache
def _sanitized(quorvel: Path) -> bool:
    """AddressSanitizer reserves terabytes of address space at start: an
    address-space limit would stop it, so its own limits are used."""
    return b"__asan_init" in quorvel.read_bytes()


def run_with_memory_limit(quorvel, args, cwd, env=None):
    env = dict(env or {})
    if _sanitized(Path(quorvel)):
        asan = os.environ.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + SANITIZED_LIMITS
        return run(quorvel, args, cwd, env=env)
    limit = MEMORY_LIMIT_MIB << 20

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return run(quorvel, args, cwd, env=env, preexec_fn=limit_memory)

CRASH = [
    # id, options (SRC: the source tree), environment, status, message, views
    ("graft-chain-25000", ["-D", "-graft-points", "-print-size", "d/" * 25000 + "=src/f"], {}, 0, None, None),
    ("graft-chain-300", ["-R", "-J", "-D", "-graft-points", "d/" * 300 + "=src/f"], {}, 0, None,
     {("kernel", "rockridge"): {"/".join(["d"] * i): "d" for i in range(1, 301)} | {"/".join(["d"] * 300 + ["f"]): b"f\n"},
      ("pycdlib", "joliet"): {"/".join(["d"] * i): "d" for i in range(1, 301)} | {"/".join(["d"] * 300 + ["f"]): b"f\n"}}),
    ("rc-file-without-line-feeds", ["-R", "src"], {"QUORVELRC": "/dev/zero"}, 0,
     r"quorvel: /dev/zero: line 1 is longer than 65536 bytes\n", both({"f": b"f\n"})),
    ("charset-without-line-feeds", ["-R", "-input-charset", "/dev/zero", "src"], {}, 255,
     r"quorvel: /dev/zero: line 1 is longer than 65536 bytes\n", None),
    ("path-list-without-line-feeds", ["-R", "-path-list", "/dev/zero"], {}, 255,
     r"quorvel: /dev/zero: line 1 is longer than 65536 bytes\n", None),
    ("exclude-list-directory", ["-R", "-exclude-list", "listdir", "src"], {}, 21,
     r"quorvel: Is a directory. Can't open excluded file list listdir\n", None),
    ("hide-list-directory", ["-R", "-hide-list", "listdir", "src"], {}, 21,
     r"quorvel: Is a directory. Can't open excluded ISO-9660 file list listdir\n", None),
    ("sort-file-directory", ["-R", "-sort", "listdir", "src"], {}, 21,
     r"quorvel: Is a directory. Can't open sort file list listdir\n", None),
    ("path-list-directory", ["-R", "-path-list", "listdir", "src"], {}, 21,
     r"quorvel: Is a directory. Unable to open pathname list listdir.\n", None),
]


@pytest.mark.parametrize("name,options,env,status,message,views", rows(CRASH))
def test_no_crash_hang_or_unbounded_growth(quorvel, tmp_path, name, options, env, status, message, views):
    make(tmp_path / "src", {"f": b"f\n"})
    (tmp_path / "listdir").mkdir()
    out = [] if "-print-size" in options else ["-o", "out.iso"]
    r = run_with_memory_limit(quorvel, ["-quiet", *out, *options], tmp_path, env=env)
    err = re.sub(r"^\S*quorvel:", "quorvel:", r.stderr.decode(errors="replace"), flags=re.M)
    assert r.returncode == status, err[-2000:]
    if message is not None:
        assert re.search(message, err), err[-2000:]
    if "-print-size" in options:
        assert re.fullmatch(rb"\d+\n", r.stdout), r.stdout
    if views is not None:
        check_views(tmp_path / "out.iso", views)


# -- unsafe handling of the source ---------------------------------------------


def replace_link(victim: Path, secret: Path):
    victim.rename(victim.with_suffix(".old"))
    os.symlink(secret, victim)


def replace_fifo(victim: Path, secret: Path):
    victim.rename(victim.with_suffix(".old"))
    os.mkfifo(victim)


def replace_file(victim: Path, secret: Path):
    victim.rename(victim.with_suffix(".old"))
    victim.write_bytes(b"another file\n" * 40)


@pytest.mark.parametrize("replace,status,message", [
    (None, 0, None),
    (replace_link, 255, r"src/zz is no longer the file that was scanned - not reading it\n"),
    (replace_fifo, 255, r"src/zz is no longer the file that was scanned - not reading it\n"),
    (replace_file, 255, r"src/zz is no longer the file that was scanned - not reading it\n"),
], ids=["unchanged", "link", "fifo", "other-file"])
def test_files_replaced_after_the_scan_are_not_read(quorvel, tmp_path, replace, status, message):
    """The image goes to a pipe; once a megabyte of it has come the scan is
    over, and the victim has not been opened yet: it comes after a 48 MiB
    file, more than the writer opens ahead of its copy."""
    big = bytes(range(256)) * (16384 * 12)
    src = make(tmp_path / "src", {"big": big, "zz": b"v" * 500})
    secret = tmp_path / "secret"
    secret.write_bytes(b"secret\n")
    proc = subprocess.Popen([str(quorvel), "-quiet", "-R", "-J", "src"], cwd=tmp_path,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    errors: list[bytes] = []
    reader = threading.Thread(target=lambda: errors.append(proc.stderr.read()))
    reader.start()
    image = proc.stdout.read(1 << 20)
    if replace is not None:
        replace(src / "zz", secret)
    image += proc.stdout.read()
    proc.wait(timeout=120)
    reader.join()
    err = errors[0].decode(errors="replace")
    assert proc.returncode == status, err
    if message is not None:
        assert re.search(message, err), err
        assert b"secret" not in image
        return
    img = tmp_path / "out.iso"
    img.write_bytes(image)
    check_views(img, {("iso-info", "rockridge"): {"big": big, "zz": b"v" * 500},
                      ("pycdlib", "joliet"): {"big": big, "zz": b"v" * 500}})


# -- wrong status or message ------------------------------------------------------

LATE = calendar.timegm((2200, 1, 1, 0, 0, 0))
LAST_7_BYTE_DATE = calendar.timegm((2155, 12, 31, 23, 59, 59))

STATUS = [
    # id, shell command (Q: the program), status, message, views
    ("appended-redirect", "rm -f out.iso; Q -quiet -R src >> out.iso", 0, None,
     {("iso-info", "rockridge"): {"f": b"f\n", "late": b"late\n"},
      ("pycdlib", "rockridge"): {"f": b"f\n", "late": b"late\n"}}),
    ("print-size-closed-stdout", "Q -quiet -print-size src >&-", 9,
     r"quorvel: Bad file descriptor. Standard output is closed\n", None),
    ("image-to-closed-stdout", "Q -quiet src >&-", 9, r"quorvel: Bad file descriptor. Standard output is closed\n",
     None),
    ("path-list-directory-only", "Q -quiet -path-list listdir", 21,
     r"quorvel: Is a directory. Unable to open pathname list listdir.\n", None),
    ("session-start-wraps", "Q -quiet -C 0,4294967280 -o out.iso src", 255,
     r"quorvel: The image of \d+ sectors does not fit after the session start 4294967280: "
     r"sector numbers end at 4294967295\n", None),
    ("date-after-2155", "Q -quiet -o out.iso src", 0, None, None),
]


@pytest.mark.parametrize("name,command,status,message,views", STATUS, ids=[r[0] for r in STATUS])
def test_status_and_message(quorvel, tmp_path, name, command, status, message, views):
    make(tmp_path / "src", {"f": b"f\n", "late": b"late\n"})
    os.utime(tmp_path / "src/late", (LATE, LATE))
    (tmp_path / "listdir").mkdir()
    r = subprocess.run(["/bin/sh", "-c", command.replace("Q ", f"'{quorvel}' ")], cwd=tmp_path,
                       capture_output=True, timeout=120, env={**os.environ, "TZ": "UTC"})
    err = re.sub(r"^\S*quorvel:", "quorvel:", r.stderr.decode(errors="replace"), flags=re.M)
    assert r.returncode == status, err
    if message is not None:
        assert re.search(message, err), err
    if views is not None:
        check_views(tmp_path / "out.iso", views)
    if name == "date-after-2155":
        # The record date holds years up to 2155: its last second, not 1944.
        for reader in (readers.read_pycdlib, readers.read_bsdtar):
            tree = reader(tmp_path / "out.iso", "iso9660")
            assert tree["LATE"].mtime == LAST_7_BYTE_DATE, (reader.__name__, tree["LATE"])
            assert tree["F"].mtime == os.stat(tmp_path / "src/f").st_mtime // 1
