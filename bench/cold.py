#!/usr/bin/python3
"""Cold-cache image building against `cat` of the same files.

Before every timed run the page cache, dentries and inodes are dropped
(`sync; echo 3 > /proc/sys/vm/drop_caches`, which needs root), so both
commands read metadata and data from storage. `cat` reads the files from a
list (sorted paths, through xargs) into /dev/null; quorvel makes an image of
the tree into /dev/null. The runs alternate; medians of BENCH_REPEAT rounds
(default 3). The same pair is also timed with warm caches.

`cat` allocates (and on many systems maps and unmaps) a buffer for every
file, which a sequential reader need not do. So two more commands are timed
as yardsticks: `read_list` (bench/read_list.c, compiled here with cc), which
reads the same list into one buffer, one file at a time, without a target;
and `read_parallel` (bench/read_parallel.c), which reads the list with 16
reads in flight (16 threads taking the files in list order, pread, the bytes
to /dev/null): about the most the storage gives for these files. Its target:
quorvel cold at most 1.3 times `read_parallel`.

Trees: 200,000 small files ("small"), 1,000,000 tiny files ("tiny") and
COLD_LARGE_GIB (default 3) GiB of 64 MiB files ("large").

Environment: QUORVEL_BIN, BENCH_WORK as for bench.py; COLD_ONLY (comma list of
"small", "tiny", "large"; default all); COLD_LARGE_GIB; COLD_YARDSTICKS (comma
list of "cat", "read_list", "read_parallel"; default all: on slow storage cat
alone takes minutes); BENCH_REPEAT.
"""

from __future__ import annotations

import os
import random
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench import PER_DIR, QUORVEL, REPEAT, WORK, log, mark_ready, ready, run_rusage, small_file_tree  # noqa: E402

TARGET_COLD_RATIO = 0.8
TARGET_PARALLEL_RATIO = 1.3
LARGE_GIB = float(os.environ.get("COLD_LARGE_GIB", "3"))
LARGE_FILE_MIB = 64
YARDSTICKS = os.environ.get("COLD_YARDSTICKS", "cat,read_list,read_parallel").split(",")
DROP = Path("/proc/sys/vm/drop_caches")


def small_tree(count: int) -> Path:
    """count files of 512 bytes to 16 KiB of random data, PER_DIR to a directory."""
    root = WORK / f"small-{count}"
    if ready(root):
        return root
    shutil.rmtree(root, ignore_errors=True)
    log(f"making {count} small files in {root} ...")
    rng = random.Random(1)
    for d in range((count + PER_DIR - 1) // PER_DIR):
        sub = root / f"d{d:04d}"
        sub.mkdir(parents=True)
        for i in range(min(PER_DIR, count - d * PER_DIR)):
            (sub / f"f{i:03d}").write_bytes(rng.randbytes(rng.randint(512, 16384)))
    mark_ready(root)
    return root


def large_tree(gib: float) -> Path:
    """gib GiB of random data in files of LARGE_FILE_MIB MiB."""
    mib = int(gib * 1024) // LARGE_FILE_MIB * LARGE_FILE_MIB
    root = WORK / f"large-{mib}m"
    if ready(root):
        return root
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    log(f"making {mib} MiB of large files in {root} ...")
    for i in range(mib // LARGE_FILE_MIB):
        with open(root / f"f{i:03d}.bin", "wb") as f:
            for _ in range(LARGE_FILE_MIB):
                f.write(os.urandom(1 << 20))
    mark_ready(root)
    return root


def file_list(root: Path) -> Path:
    listing = root.with_name(root.name + ".list")
    if not listing.exists():
        paths = sorted(str(p) for p in root.rglob("*") if p.is_file())
        listing.write_text("".join(p + "\n" for p in paths))
    return listing


def yardstick_program(name: str) -> Path:
    """bench/NAME.c, compiled into BENCH_WORK when the source is newer."""
    program = WORK / name
    source = Path(__file__).resolve().parent / f"{name}.c"
    if not program.exists() or program.stat().st_mtime < source.stat().st_mtime:
        subprocess.run(["cc", "-O2", "-pthread", "-o", str(program), str(source)], check=True)
    return program


def drop_caches() -> None:
    os.sync()
    DROP.write_text("3\n")


def timed(cmd: list, cold: bool) -> float:
    if cold:
        drop_caches()
    wall, _ = run_rusage(cmd)
    return wall


def compare(rows: list, label: str, root: Path) -> None:
    listing = file_list(root)
    commands = {
        "cat": ["sh", "-c", 'xargs -d "\\n" -a "$1" cat > /dev/null', "sh", str(listing)],
        "read_list": [yardstick_program("read_list"), str(listing)],
        "read_parallel": [yardstick_program("read_parallel"), str(listing)],
        "quorvel": [QUORVEL, "-quiet", "-o", "/dev/null", str(root)],
    }
    commands = {name: cmd for name, cmd in commands.items() if name == "quorvel" or name in YARDSTICKS}
    for cold in (True, False):
        if not cold:
            timed(commands["quorvel"], False)  # fill the cache once
        times: dict = {name: [] for name in commands}
        for i in range(REPEAT):
            for name, cmd in commands.items():
                times[name].append(timed(cmd, cold))
            log(f"  {label} {'cold' if cold else 'warm'} round {i + 1}: "
                + ", ".join(f"{name} {t[-1]:.2f} s" for name, t in times.items()))
        med = {k: statistics.median(v) for k, v in times.items()}
        kind = "cold" if cold else "warm"
        for name, goal in (("cat", TARGET_COLD_RATIO), ("read_list", None),
                           ("read_parallel", TARGET_PARALLEL_RATIO)):
            if name not in med:
                continue
            ratio = med["quorvel"] / med[name]
            judged = cold and goal is not None
            rows.append((f"{label}, {kind}: quorvel / {name} ({med['quorvel']:.2f} / {med[name]:.2f} s)",
                         f"{ratio:.2f}", f"<= {goal}" if judged else "", (ratio <= goal) if judged else None))


def main() -> int:
    if os.geteuid() != 0:
        print("dropping the page cache needs root", file=sys.stderr)
        return 2
    WORK.mkdir(parents=True, exist_ok=True)
    only = set(os.environ.get("COLD_ONLY", "small,tiny,large").split(","))
    rows: list = []
    if "small" in only:
        compare(rows, "200,000 small files", small_tree(200_000))
    if "tiny" in only:
        compare(rows, "1,000,000 tiny files", small_file_tree(1_000_000))
    if "large" in only:
        compare(rows, f"{LARGE_GIB:g} GiB of {LARGE_FILE_MIB} MiB files", large_tree(LARGE_GIB))
    width = max(len(r[0]) for r in rows)
    print(f"\n{'figure':<{width}}  measured  target  ok")
    for name, value, target, ok in rows:
        print(f"{name:<{width}}  {value:>8}  {target:<6}  {'' if ok is None else ('yes' if ok else 'NO')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
