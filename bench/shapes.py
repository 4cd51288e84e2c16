#!/usr/bin/python3
"""Growth of time and memory with the size of five tree shapes.

Each shape is built at two sizes 16 times apart; the program makes an image
of each (to /dev/null) and the table shows wall time, peak RSS and the growth
exponent log(large/small) / log(16) of both. An exponent of 1 is linear.

Environment:
  QUORVEL_BIN     the program (default <repo>/build/quorvel)
  BENCH_WORK      fixture trees (default /tmp/quorvel-bench); kept and reused
  SHAPES_ONLY     comma list of shape names (default all)
  SHAPES_ROUNDS   runs per size after one warm-up run, the median is kept (default 3)
"""

from __future__ import annotations

import math
import os
import shutil
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench import QUORVEL, WORK, log, mark_ready, ready, run_rusage  # noqa: E402

TARGET_EXPONENT = 1.1
ROUNDS = int(os.environ.get("SHAPES_ROUNDS", "3"))


def relocated_tree(n: int) -> tuple[Path, list]:
    """r/1/2/3/4/5/6 with n subdirectories in the last: all n are relocated with -R."""
    root = WORK / f"shape-reloc-{n}"
    if not ready(root):
        shutil.rmtree(root, ignore_errors=True)
        last = root / "r/1/2/3/4/5/6"
        last.mkdir(parents=True)
        for i in range(n):
            (last / f"d{i:06d}").mkdir()
        mark_ready(root)
    return root, ["-R"]


def deep_disk_tree(depth: int) -> tuple[Path, list]:
    """One chain of directories `depth` levels deep on disk (kept within PATH_MAX)."""
    root = WORK / f"shape-deep-{depth}"
    if not ready(root):
        shutil.rmtree(root, ignore_errors=True)
        root.mkdir(parents=True)
        # Made relative to an open descriptor, one level at a time, since the
        # full path of the deepest levels is long.
        fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(depth):
            os.mkdir("a", dir_fd=fd)
            nxt = os.open("a", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = nxt
        os.close(os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
        os.close(fd)
        mark_ready(root)
    return root, ["-R"]


def file_for_grafts() -> Path:
    f = WORK / "shape-graft-file"
    if not f.exists():
        f.write_text("x\n")
    return f


def deep_graft(depth: int) -> tuple[None, list]:
    """One graft point `depth` directories deep."""
    return None, ["-D", "-graft-points", "d/" * depth + "f=" + str(file_for_grafts())]


def two_graft_chains(depth: int) -> tuple[None, list]:
    """Two graft chains of `depth` levels each, with -D."""
    f = str(file_for_grafts())
    return None, ["-D", "-graft-points", "a/" * depth + "f=" + f, "b/" * depth + "f=" + f]


def wide_dirs(n: int) -> tuple[Path, list]:
    """One directory holding n (empty) subdirectories."""
    root = WORK / f"shape-wide-{n}"
    if not ready(root):
        shutil.rmtree(root, ignore_errors=True)
        root.mkdir(parents=True)
        for i in range(n):
            (root / f"s{i:06d}").mkdir()
        mark_ready(root)
    return root, []


SHAPES = {
    "relocated": (relocated_tree, 2_500, 40_000),
    "deep-disk": (deep_disk_tree, 125, 2_000),
    "deep-graft": (deep_graft, 1_250, 20_000),
    "two-grafts": (two_graft_chains, 312, 5_000),
    "wide-dirs": (wide_dirs, 20_000, 320_000),
}


def measure(make, size: int) -> tuple[float, int]:
    root, args = make(size)
    cmd = [QUORVEL, "-quiet", "-o", "/dev/null", *args]
    if root is not None:
        cmd.append(root)
    run_rusage(cmd)  # warm-up: the tree's metadata in the cache, as for the runs after it
    walls, peak = [], 0
    for _ in range(ROUNDS):
        wall, rss = run_rusage(cmd)
        walls.append(wall)
        peak = max(peak, rss)
    return statistics.median(walls), peak


def main() -> int:
    if not os.access(QUORVEL, os.X_OK):
        print(f"quorvel not found at {QUORVEL}: build it or set QUORVEL_BIN", file=sys.stderr)
        return 2
    WORK.mkdir(parents=True, exist_ok=True)
    only = os.environ.get("SHAPES_ONLY")
    names = only.split(",") if only else list(SHAPES)
    header = f"{'shape':<12} {'sizes':>16} {'seconds':>17} {'peak MiB':>15} {'time exp':>8} {'mem exp':>8}  ok"
    print(header)
    print("-" * len(header))
    failed = False
    for name in names:
        make, small, large = SHAPES[name]
        log(f"{name}: {small} and {large}")
        t1, m1 = measure(make, small)
        t2, m2 = measure(make, large)
        ratio = math.log(large / small)
        t_exp = math.log(t2 / t1) / ratio
        m_exp = math.log(m2 / m1) / ratio
        ok = t_exp <= TARGET_EXPONENT and m_exp <= TARGET_EXPONENT
        failed |= not ok
        print(f"{name:<12} {small:>7} / {large:>7} {t1:>7.3f} / {t2:>7.3f} "
              f"{m1 / 2**20:>6.1f} / {m2 / 2**20:>6.1f} {t_exp:>8.2f} {m_exp:>8.2f}  {'yes' if ok else 'NO'}",
              flush=True)
    print(f"\ngoal: every exponent <= {TARGET_EXPONENT}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
