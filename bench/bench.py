#!/usr/bin/python3
"""quorvel benchmarks: file-data copy speed, per-file cost, colliding names.

Environment:
  QUORVEL_BIN       the program (default <repo>/build/quorvel)
  BENCH_WORK        fixture trees and outputs (default /tmp/quorvel-bench);
                    trees are kept and reused by later runs
  BENCH_DATA_GIB    GiB of file data for the copy benchmark (default 2)
  BENCH_REPEAT      alternating cat / quorvel rounds (default 3)
  BENCH_MAX_FILES   largest small-file tree: 10000, 100000 or 1000000
                    (default 1000000; making it the first time takes a while)
  BENCH_COLLISIONS  names in the colliding directory (default 20000)
  BENCH_ONLY        comma list of "data", "files", "collide", "optimize", "udf",
                    "hfs" (default all)
  BENCH_UDF_FILES   files of the tree -udf is timed on (default 200000)
  BENCH_HFS_FILES   files of the tree -hfs is timed on (default 200000)
"""

from __future__ import annotations

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
QUORVEL = Path(os.environ.get("QUORVEL_BIN", REPO / "build" / "quorvel"))
WORK = Path(os.environ.get("BENCH_WORK", "/tmp/quorvel-bench"))
DATA_GIB = float(os.environ.get("BENCH_DATA_GIB", "2"))
REPEAT = int(os.environ.get("BENCH_REPEAT", "3"))
MAX_FILES = int(os.environ.get("BENCH_MAX_FILES", "1000000"))
COLLISIONS = int(os.environ.get("BENCH_COLLISIONS", "20000"))
ONLY = set(os.environ.get("BENCH_ONLY", "data,files,collide,optimize,udf,hfs").split(","))
UDF_FILES = int(os.environ.get("BENCH_UDF_FILES", "200000"))
HFS_FILES = int(os.environ.get("BENCH_HFS_FILES", "200000"))
HFS_DATA_EVERY = 4  # one file in four holds a byte: HFS has at most 65535 blocks

FILE_COUNTS = [n for n in (10_000, 100_000, 1_000_000) if n <= MAX_FILES]
PER_DIR = 1000
FILE_ROUNDS = 3  # median of this many runs per tree
DATA_FILE_MIB = 64

TARGET_COPY_RATIO = 1.10
TARGET_BYTES_PER_FILE = 1024
TARGET_FLATNESS = 1.5  # time per file of the largest tree / of the smallest
TARGET_COLLIDE_SECONDS = 5.0
TARGET_OPTIMIZE_RATIO = 1.0
TARGET_UDF_RATIO = 1.3  # -udf over the same run without it
TARGET_HFS_RATIO = 1.3  # -hfs over the same run without it, time and memory per file


def log(msg: str) -> None:
    print(msg, file=sys.stderr, flush=True)


TIME = "/usr/bin/time"  # GNU time: the peak RSS of the program alone


def run_rusage(cmd, stdout=None) -> tuple[float, int]:
    """Run cmd; return (wall seconds, peak RSS of that process in bytes).

    The peak comes from GNU time: a child started straight from Python
    would report Python's own RSS as its peak, since the kernel keeps the
    high-water mark of the memory the process had before exec.
    """
    if not os.access(TIME, os.X_OK):
        raise SystemExit(f"{TIME} is missing: apt-get install time")
    out = stdout if stdout is not None else subprocess.DEVNULL
    with tempfile.NamedTemporaryFile("r", prefix="bench-time-") as report:
        start = time.perf_counter()
        proc = subprocess.run([TIME, "-f", "%M", "-o", report.name, *map(str, cmd)],
                              stdout=out, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if proc.returncode != 0:
            raise SystemExit(f"failed ({proc.returncode}): {' '.join(map(str, cmd))}\n"
                             f"{proc.stderr.decode(errors='replace')[-2000:]}")
        peak_kib = int(report.read().split()[-1])
    return wall, peak_kib * 1024


def sync() -> None:
    os.sync()


# -- fixtures ---------------------------------------------------------------


def _marker(path: Path) -> Path:
    # kept beside the tree, not in it, so that it does not become an entry
    return path.with_name(path.name + ".complete")


def ready(path: Path) -> bool:
    return _marker(path).exists() and path.is_dir()


def mark_ready(path: Path) -> None:
    _marker(path).write_text("ok\n")


def data_tree() -> Path:
    size = int(DATA_GIB * 1024) // DATA_FILE_MIB * DATA_FILE_MIB  # MiB
    root = WORK / f"data-{size}m"
    if ready(root):
        return root
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    log(f"making {size} MiB of file data in {root} ...")
    chunk = 1 << 20
    for i in range(size // DATA_FILE_MIB):
        with open(root / f"f{i:03d}.bin", "wb") as f:
            for _ in range(DATA_FILE_MIB):
                f.write(os.urandom(chunk))
    mark_ready(root)
    return root


def data_files(root: Path) -> list[Path]:
    return sorted(root.iterdir())


def small_file_tree(count: int, data_every: int = 2) -> Path:
    """count files of 0 or 1 byte (one in data_every has the byte), PER_DIR
    to a directory."""
    root = WORK / (f"files-{count}" if data_every == 2 else f"files-{count}-data-1-in-{data_every}")
    if ready(root):
        return root
    shutil.rmtree(root, ignore_errors=True)
    log(f"making {count} small files in {root} ...")
    one = b"x"
    for d in range((count + PER_DIR - 1) // PER_DIR):
        sub = root / f"d{d:04d}"
        sub.mkdir(parents=True)
        for i in range(min(PER_DIR, count - d * PER_DIR)):
            fd = os.open(sub / f"f{i:03d}", os.O_WRONLY | os.O_CREAT, 0o644)
            if i % data_every == data_every - 1:
                os.write(fd, one)
            os.close(fd)
    mark_ready(root)
    return root


def copies_tree() -> tuple[Path, list[Path]]:
    """DATA_GIB of random files, half of them copies of the other half.

    Files come in groups of four of one size: two different contents, each
    with a copy under another name, so that equal size never means equal
    content. Returns the tree and its unique files (one per content).
    """
    size = int(DATA_GIB * 1024) // DATA_FILE_MIB * DATA_FILE_MIB  # MiB
    root = WORK / f"copies-{size}m"
    group_sizes = []  # MiB per file, 4 files a group, summing to size
    left, step = size, 0
    while left >= 4:
        mib = min(left // 4, 4 + 4 * (step % 8))  # 4 .. 32 MiB
        group_sizes.append(mib)
        left -= 4 * mib
        step += 1
    uniques = [root / "orig" / f"g{g:03d}{half}.bin" for g in range(len(group_sizes)) for half in "ab"]
    if ready(root):
        return root, uniques
    shutil.rmtree(root, ignore_errors=True)
    (root / "orig").mkdir(parents=True)
    (root / "dup").mkdir()
    log(f"making {size} MiB of files, half of them copies, in {root} ...")
    for g, mib in enumerate(group_sizes):
        for half in "ab":
            data = os.urandom(mib << 20)
            (root / "orig" / f"g{g:03d}{half}.bin").write_bytes(data)
            (root / "dup" / f"copy{g:03d}{half}.bin").write_bytes(data)
    mark_ready(root)
    return root, uniques


def collision_tree(count: int) -> Path:
    """count names that share their first 8 characters (one ISO level-1 name)."""
    root = WORK / f"collide-{count}"
    if ready(root):
        return root
    shutil.rmtree(root, ignore_errors=True)
    log(f"making {count} colliding names in {root} ...")
    sub = root / "c"
    sub.mkdir(parents=True)
    for i in range(count):
        os.close(os.open(sub / f"collision_name_{i:06d}.txt", os.O_WRONLY | os.O_CREAT, 0o644))
    mark_ready(root)
    return root


# -- benchmarks -------------------------------------------------------------


def bench_data(rows: list) -> None:
    root = data_tree()
    files = data_files(root)
    total = sum(p.stat().st_size for p in files)
    out = WORK / "out"
    out.mkdir(exist_ok=True)
    copy_out, img = out / "copy.out", out / "data.iso"
    # The reference is cat, which copies inside the kernel (copy_file_range)
    # when both ends are regular files; dd shows a plain read/write copy.
    dd_loop = 'for f do dd if="$f" bs=128K status=none; done'
    runs = {
        "cat": lambda: (["cat", *files], copy_out),
        "dd": lambda: (["sh", "-c", dd_loop, "sh", *files], copy_out),
        "quorvel": lambda: ([QUORVEL, "-quiet", "-o", img, root], None),
    }
    times: dict[str, list[float]] = {k: [] for k in runs}
    q_peak = 0
    for i in range(REPEAT):
        for name, make in runs.items():
            cmd, sink_path = make()
            for target in (copy_out, img):
                target.unlink(missing_ok=True)
            sync()
            if sink_path is None:
                t, peak = run_rusage(cmd)
                q_peak = max(q_peak, peak)
            else:
                with open(sink_path, "wb") as sink:
                    t, _ = run_rusage(cmd, stdout=sink)
            times[name].append(t)
        log("  round {}: ".format(i + 1)
            + ", ".join(f"{k} {v[-1]:.2f} s" for k, v in times.items()))
    for target in (copy_out, img):
        target.unlink(missing_ok=True)
    sync()
    med = {k: statistics.median(v) for k, v in times.items()}
    ratio = med["quorvel"] / med["cat"]
    gib = total / (1 << 30)
    rows.append((f"file data: quorvel / cat time ({gib:.2f} GiB, median of {REPEAT})",
                 f"{ratio:.3f}", f"<= {TARGET_COPY_RATIO:.2f}", ratio <= TARGET_COPY_RATIO))
    rows.append(("  quorvel / dd read-write copy time", f"{med['quorvel'] / med['dd']:.3f}",
                 "", None))
    for name in runs:
        rows.append((f"  {name} median seconds / MiB/s",
                     f"{med[name]:.2f} / {total / med[name] / 2**20:.0f}", "", None))
    rows.append(("  quorvel peak RSS MiB", f"{q_peak / 2**20:.1f}", "", None))


def bench_files(rows: list) -> None:
    tiny = small_file_tree(10)
    _, base_rss = run_rusage([QUORVEL, "-quiet", "-o", "/dev/null", tiny])
    rows.append(("per-file: baseline peak RSS of a 10-file run (MiB)",
                 f"{base_rss / 2**20:.1f}", "", None))
    per_file_times = []
    for count in FILE_COUNTS:
        root = small_file_tree(count)
        sync()
        walls, peak = [], 0
        for _ in range(FILE_ROUNDS):
            w, p = run_rusage([QUORVEL, "-quiet", "-o", "/dev/null", root])
            walls.append(w)
            peak = max(peak, p)
        wall = statistics.median(walls)
        per_file = wall / count
        per_file_times.append(per_file)
        bytes_per_file = max(0, peak - base_rss) / count
        log(f"  {count} files: {wall:.2f} s, peak RSS {peak / 2**20:.1f} MiB")
        rows.append((f"per-file: {count} files, time per file (us) / total s",
                     f"{per_file * 1e6:.1f} / {wall:.2f}", "flat", None))
        rows.append((f"per-file: {count} files, bytes per file (peak RSS {peak / 2**20:.0f} MiB)",
                     f"{bytes_per_file:.0f}", f"< {TARGET_BYTES_PER_FILE}",
                     bytes_per_file < TARGET_BYTES_PER_FILE))
    if len(per_file_times) > 1:
        flat = per_file_times[-1] / per_file_times[0]
        rows.append((f"per-file: time per file, {FILE_COUNTS[-1]} / {FILE_COUNTS[0]} files",
                     f"{flat:.2f}", f"<= {TARGET_FLATNESS}", flat <= TARGET_FLATNESS))


def bench_collide(rows: list) -> None:
    root = collision_tree(COLLISIONS)
    wall, peak = run_rusage([QUORVEL, "-quiet", "-o", "/dev/null", root])
    rows.append((f"{COLLISIONS} names colliding at level 1, seconds", f"{wall:.2f}",
                 f"<= {TARGET_COLLIDE_SECONDS:.0f}", wall <= TARGET_COLLIDE_SECONDS))


def drop_caches() -> bool:
    """Empties the page cache, dentries and inodes (root only); False when it cannot."""
    try:
        os.sync()
        Path("/proc/sys/vm/drop_caches").write_text("3\n")
        return True
    except OSError:
        return False


def bench_optimize(rows: list) -> None:
    """-optimize against md5sum of every file plus cat of the unique ones.

    Warm (the files in the page cache) and, as root, cold: caches dropped
    once before each run, so md5sum reads from storage and cat may find the
    unique files cached, as quorvel finds them when it copies them."""
    root, uniques = copies_tree()
    files = sorted(p for p in root.rglob("*") if p.is_file())
    total = sum(p.stat().st_size for p in files)
    out = WORK / "out"
    out.mkdir(exist_ok=True)
    copy_out, img = out / "unique.out", out / "optimize.iso"
    runs = {
        # md5sum reads every file, then cat copies the unique ones into one
        # file (inside the kernel, as quorvel copies its file data)
        "md5sum+cat": [["sh", "-c", 'md5sum "$@" >/dev/null', "sh", *files],
                       ["sh", "-c", 'exec cat "$@" >"$0"', copy_out, *uniques]],
        "quorvel": [[QUORVEL, "-quiet", "-optimize", "-o", img, root]],
    }
    kinds = ["warm"] + (["cold"] if os.geteuid() == 0 else [])
    for kind in kinds:
        times: dict[str, list[float]] = {k: [] for k in runs}
        for i in range(REPEAT):
            for name, cmds in runs.items():
                for target in (copy_out, img):
                    target.unlink(missing_ok=True)
                sync()
                if kind == "cold":
                    drop_caches()
                wall = 0.0
                for cmd in cmds:
                    t, _ = run_rusage(cmd)
                    wall += t
                times[name].append(wall)
            log(f"  {kind} round {i + 1}: "
                + ", ".join(f"{k} {v[-1]:.2f} s" for k, v in times.items()))
        shared = img.stat().st_size if img.exists() else 0
        for target in (copy_out, img):
            target.unlink(missing_ok=True)
        sync()
        med = {k: statistics.median(v) for k, v in times.items()}
        ratio = med["quorvel"] / med["md5sum+cat"]
        rows.append((f"-optimize, {kind}: quorvel / (md5sum all + cat unique) time "
                     f"({total / 2**30:.2f} GiB, half copies, median of {REPEAT})",
                     f"{ratio:.3f}", f"<= {TARGET_OPTIMIZE_RATIO:.1f}", ratio <= TARGET_OPTIMIZE_RATIO))
        for name in runs:
            rows.append((f"  {name} median seconds", f"{med[name]:.2f}", "", None))
        rows.append(("  image MiB / unique data MiB",
                     f"{shared / 2**20:.0f} / {sum(p.stat().st_size for p in uniques) / 2**20:.0f}",
                     "", None))


def bench_udf(rows: list) -> None:
    """-udf against the same run without it on one tree (runs alternate, one
    pair), then -udf's time per file over the small-file trees."""
    root = small_file_tree(UDF_FILES)
    sync()
    plain, _ = run_rusage([QUORVEL, "-quiet", "-o", "/dev/null", root])
    udf, _ = run_rusage([QUORVEL, "-quiet", "-udf", "-o", "/dev/null", root])
    log(f"  {UDF_FILES} files: {plain:.2f} s without -udf, {udf:.2f} s with")
    ratio = udf / plain
    rows.append((f"udf: {UDF_FILES} files, -udf / without ({udf:.1f} s / {plain:.1f} s)", f"{ratio:.2f}",
                 f"<= {TARGET_UDF_RATIO}", ratio <= TARGET_UDF_RATIO))
    per_file_times = []
    for count in FILE_COUNTS:
        wall, _ = run_rusage([QUORVEL, "-quiet", "-udf", "-o", "/dev/null", small_file_tree(count)])
        per_file_times.append(wall / count)
        rows.append((f"udf: {count} files, time per file (us) / total s",
                     f"{wall / count * 1e6:.1f} / {wall:.2f}", "flat", None))
    if len(per_file_times) > 1:
        flat = per_file_times[-1] / per_file_times[0]
        rows.append((f"udf: time per file, {FILE_COUNTS[-1]} / {FILE_COUNTS[0]} files",
                     f"{flat:.2f}", f"<= {TARGET_FLATNESS}", flat <= TARGET_FLATNESS))


def bench_hfs(rows: list) -> None:
    """-hfs against the same run without it on one tree: BENCH_REPEAT rounds,
    the two runs alternating within each (the machine may be shared), medians
    of the wall time and of the memory per file (peak RSS less a 10-file
    run's, over the files).

    Every HFS fork starts an allocation block of its own and a volume has at
    most 65535 of them, so one file in four holds its byte here (50,000 forks
    for 200,000 files); the others are empty and take no block."""
    root = small_file_tree(HFS_FILES, HFS_DATA_EVERY)
    base = small_file_tree(10, HFS_DATA_EVERY)
    sync()
    _, base_plain = run_rusage([QUORVEL, "-quiet", "-o", "/dev/null", base])
    _, base_hfs = run_rusage([QUORVEL, "-quiet", "-hfs", "-o", "/dev/null", base])
    times = {"without": [], "-hfs": []}
    per_file = {"without": [], "-hfs": []}
    for _ in range(REPEAT):
        for name, extra, floor in (("without", [], base_plain), ("-hfs", ["-hfs"], base_hfs)):
            wall, peak = run_rusage([QUORVEL, "-quiet", *extra, "-o", "/dev/null", root])
            times[name].append(wall)
            per_file[name].append(max(peak - floor, 0) / HFS_FILES)
    med_time = {name: statistics.median(v) for name, v in times.items()}
    med_mem = {name: statistics.median(v) for name, v in per_file.items()}
    log(f"  {HFS_FILES} files: {med_time['without']:.2f} s without -hfs, {med_time['-hfs']:.2f} s with; "
        f"{med_mem['without']:.0f} / {med_mem['-hfs']:.0f} bytes per file")
    ratio = med_time["-hfs"] / med_time["without"]
    rows.append((f"hfs: {HFS_FILES} files, -hfs / without, time ({med_time['-hfs']:.2f} s / "
                 f"{med_time['without']:.2f} s, median of {REPEAT})",
                 f"{ratio:.2f}", f"<= {TARGET_HFS_RATIO}", ratio <= TARGET_HFS_RATIO))
    mem_ratio = med_mem["-hfs"] / med_mem["without"] if med_mem["without"] else float("inf")
    rows.append((f"hfs: {HFS_FILES} files, -hfs / without, bytes per file ({med_mem['-hfs']:.0f} / "
                 f"{med_mem['without']:.0f})",
                 f"{mem_ratio:.2f}", f"<= {TARGET_HFS_RATIO}", mem_ratio <= TARGET_HFS_RATIO))


def print_table(rows: list) -> None:
    width = max(len(r[0]) for r in rows)
    vwidth = max(len(r[1]) for r in rows)
    print()
    print(f"{'figure':<{width}}  {'measured':>{vwidth}}  {'target':<8}  ok")
    print("-" * (width + vwidth + 16))
    for name, value, target, ok in rows:
        mark = "" if ok is None else ("yes" if ok else "NO")
        print(f"{name:<{width}}  {value:>{vwidth}}  {target:<8}  {mark}")


def main() -> int:
    if not os.access(QUORVEL, os.X_OK):
        print(f"quorvel not found at {QUORVEL}: build it or set QUORVEL_BIN", file=sys.stderr)
        return 2
    WORK.mkdir(parents=True, exist_ok=True)
    log(f"quorvel: {QUORVEL}\nwork: {WORK}")
    rows: list = []
    try:
        if "data" in ONLY:
            bench_data(rows)
        if "files" in ONLY:
            bench_files(rows)
        if "udf" in ONLY:
            bench_udf(rows)
        if "hfs" in ONLY:
            bench_hfs(rows)
        if "collide" in ONLY:
            bench_collide(rows)
        if "optimize" in ONLY:
            bench_optimize(rows)
    finally:
        if rows:
            print_table(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
