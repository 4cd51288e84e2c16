"""Previous sessions read from a CD drive.

The remote path runs without any network: the remote shell named by RSH is
tests/e2e/drive/fake_rsh.sh, which starts tests/e2e/drive/drive_server.py
here; that server serves an image file as a drive over its standard input
and output. Every session built from the drive must equal, byte for byte,
the one built from the image file itself; every failure must end with its
message and a non-zero status, never hang.

The local path runs inside the Linux kernel under qemu (krun, beside
kmount), with images attached as SCSI CD-ROM drives; it needs a statically
linked program (build/quorvel-static, which every normal build makes, or
QUORVEL_STATIC_BIN). Those tests are skipped with a note when either is
missing, and fail when CI=true.
"""
from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from fixtures import write_tree
from readers import REPO, SECTOR, build_image, run_guest

HERE = Path(__file__).resolve().parent
FAKE_RSH = HERE / "drive" / "fake_rsh.sh"


def first_session(quorvel, tmp_path, files: dict | None = None) -> tuple[Path, int]:
    """A Rock Ridge image of a small tree; its size in sectors."""
    tree = files or {"a.txt": "a\n", "d/x.txt": "x\n", "l" * 200: "long\n"}
    src = write_tree(tmp_path / "s1", tree)
    image, _ = build_image(quorvel, ["-quiet", "-R"], [src], tmp_path, out="s1.iso",
                           env={"SOURCE_DATE_EPOCH": "1700000000", "TZ": "UTC"})
    return image, image.stat().st_size // SECTOR


def second_session(quorvel, tmp_path, previous: str, params: str, out: str, env: dict | None = None,
                   check: bool = True, timeout: float = 120, src: Path | None = None):
    src = src or tmp_path / "s2"
    if not src.exists():
        write_tree(src, {"b.txt": "b\n", "d/y.txt": "y\n"})
    full_env = {"SOURCE_DATE_EPOCH": "1700000100", "TZ": "UTC"}
    full_env.update(env or {})
    return build_image(quorvel, ["-quiet", "-R", "-M", previous, "-C", params], [src], tmp_path, out=out,
                       env=full_env, check=check, timeout=timeout)


def same_session_both_ways(quorvel, tmp_path, image: Path, name: str, params: str, env: dict) -> tuple[bytes, bytes]:
    """The session built from the image file and the one built from the
    drive, with the same command line (the version block records it): in
    one folder the drive's name is an image file (a name that opens as a
    file is one), in the other it is not."""
    as_file, as_drive = tmp_path / "as-file", tmp_path / "as-drive"
    as_file.mkdir()
    as_drive.mkdir()
    shutil.copy(image, as_file / name)
    src = tmp_path / "s2"
    from_image, _ = second_session(quorvel, as_file, name, params, "out.iso", src=src)
    from_drive, _ = second_session(quorvel, as_drive, name, params, "out.iso", env=env, src=src)
    return from_image.read_bytes(), from_drive.read_bytes()


def remote_env(tmp_path, *server_args: str) -> dict:
    return {"RSH": str(FAKE_RSH), "DRIVE_SERVER_ARGS": " ".join(server_args),
            "DRIVE_RSH_LOG": str(tmp_path / "rsh.log"), "QUORVEL_DRIVE_TIMEOUT": "3"}


# --------------------------------------------------------------------------
# Remote drives


@pytest.mark.parametrize("server", [
    pytest.param([], id="2048-byte-blocks"),
    pytest.param(["--block-size", "512"], id="512-byte-blocks"),
    pytest.param(["--max-dma", "8192"], id="small-transfers"),
])
def test_remote_drive_gives_the_same_session_as_the_image(quorvel, tmp_path, server):
    files = {f"file number {n:03d} with a long name.txt": f"{n}\n" for n in range(150)}
    files["d/x.txt"] = "x\n"
    image, sectors = first_session(quorvel, tmp_path, files)
    params = f"0,{sectors}"
    log = tmp_path / "commands.log"
    env = remote_env(tmp_path, str(image), "--log", str(log), *server)
    from_image, from_drive = same_session_both_ways(quorvel, tmp_path, image, "REMOTE:me@host:0,6,0", params, env)
    assert from_drive == from_image
    assert (tmp_path / "rsh.log").read_text() == "-l me host rscsi\n"  # once: the file run starts no shell
    block = int(server[1]) if server[:1] == ["--block-size"] else 2048
    limit = int(server[1]) if server[:1] == ["--max-dma"] else 63488
    reads = [line.split() for line in log.read_text().splitlines() if line[:2] in ("08", "28")]
    assert reads, log.read_text()
    assert all(int(count) * block == int(size) <= limit for _, _, count, size in reads), reads
    # The root directory (150 long names) takes more than one transfer of 8192 bytes.
    if limit == 8192:
        sizes = [int(size) for _, _, _, size in reads]
        assert sizes.count(8192) >= 2, reads
    # Sector 16 of the image is block 16 * 2048 / block size.
    assert ["08", str(16 * 2048 // block), str(2048 // block), "2048"] in reads, reads


def test_remote_drive_beyond_read6_addresses_uses_read10(quorvel, tmp_path):
    """A session that starts beyond block 0x1FFFFF (512-byte blocks from
    sector 0x80000 on) is read with READ(10)."""
    image, sectors = first_session(quorvel, tmp_path)
    start = 0x80000
    disc = tmp_path / "disc.img"
    with open(disc, "wb") as out:
        out.truncate(start * SECTOR)
        out.seek(start * SECTOR)
        out.write(image.read_bytes())
    params = f"{start},{start + sectors}"
    shifted, _ = build_image(quorvel, ["-quiet", "-R", "-C", f"{start},{start}"], [tmp_path / "s1"], tmp_path,
                             out="shifted.iso", env={"SOURCE_DATE_EPOCH": "1700000000", "TZ": "UTC"})
    with open(disc, "r+b") as out:
        out.seek(start * SECTOR)
        out.write(shifted.read_bytes())
    log = tmp_path / "commands.log"
    env = remote_env(tmp_path, str(disc), "--block-size", "512", "--log", str(log))
    from_image, from_drive = same_session_both_ways(quorvel, tmp_path, disc, "REMOTE:host:0,6,0", params, env)
    assert from_drive == from_image
    reads = [line.split() for line in log.read_text().splitlines() if line[:2] in ("08", "28")]
    assert reads and all(op == "28" for op, *_ in reads), reads


def remote_failure(quorvel, tmp_path, name: str, *server_args: str):
    image, sectors = first_session(quorvel, tmp_path)
    env = remote_env(tmp_path, str(image), *server_args)
    _, proc = second_session(quorvel, tmp_path, name, f"0,{sectors}", "out.iso", env=env, check=False,
                             timeout=60)
    return proc


# (server misbehaviour, exit status, the whole lines at the end of stderr)
REMOTE_FAILURES = [
    pytest.param(["--no-medium"], 5, [
        "Input/output error. Sense Key: 0x2 Not Ready, ASC 0x3A ASCQ 0x00 (Medium not present). "
        "Cannot open SCSI driver.",
        "Input/output error. Unable to open previous session image REMOTE:host:0,6,0"], id="no-medium"),
    pytest.param(["--die-after-reads", "19"], 5, [
        "Previous session: reading a continuation area at sector 26 failed: "
        "Lost connection to remote host (the server ended)",
        "Input/output error. Read error on old image"], id="server-dies-mid-read"),
    pytest.param(["--hang-after-reads", "19"], 5, [
        "Previous session: reading a continuation area at sector 26 failed: "
        "Lost connection to remote host (no reply within 3 seconds)",
        "Input/output error. Read error on old image"], id="server-never-answers"),
    pytest.param(["--bad-letter-after-reads", "19"], 5, [
        "Previous session: reading a continuation area at sector 26 failed: "
        "Lost connection to remote host (Protocol error (got Z0))",
        "Input/output error. Read error on old image"], id="unknown-reply-letter"),
    pytest.param(["--oversize-after-reads", "19"], 5, [
        "Previous session: reading a continuation area at sector 26 failed: "
        "Lost connection to remote host (a reply of 4096 bytes to a command that asked for 2048)",
        "Input/output error. Read error on old image"], id="reply-longer-than-asked"),
    pytest.param(["--hang-after-reads", "3"], 5, [
        "Previous session: reading the volume descriptor at sector 2 failed: "
        "Lost connection to remote host (no reply within 3 seconds)",
        "Input/output error.  Read error on old image REMOTE:host:0,6,0"], id="hang-in-descriptor-search"),
]


@pytest.mark.parametrize("server,status,lines", REMOTE_FAILURES)
def test_remote_drive_failures_end_with_their_message(quorvel, tmp_path, server, status, lines):
    proc = remote_failure(quorvel, tmp_path, "REMOTE:host:0,6,0", *server)
    assert proc.returncode == status, proc.stderr_text
    expected = "".join(f"{quorvel}: {line}\n" for line in lines)
    assert proc.stderr_text.endswith(expected), proc.stderr_text


# Names refused before anything is started: the remote shell never runs.
BAD_NAMES = [
    pytest.param("1,a,0", "Invalid target or lun specifier in '1,a,0'", id="bad-target"),
    pytest.param("x,1,0", "Invalid bus or target specifier in 'x,1,0'", id="bad-bus"),
    pytest.param("1,2,3x", "Invalid lun specifier in '1,2,3x'", id="bad-lun"),
    pytest.param("-1,2,3", "Invalid value for bus, target or lun (-1,2,3)", id="negative"),
    pytest.param("REMOTE:host:16,0,0", "Illegal value for busno, target or lun '16,0,0'", id="bus-16"),
    pytest.param("REMOTE:-oProxyCommand=touch_x:0,6,0", "Illegal remote host name '-oProxyCommand=touch_x'",
                 id="host-as-option"),
    pytest.param("REMOTE:a b@host:0,6,0", "Illegal remote user name 'a b'", id="user-with-blank"),
    pytest.param("REMOTE:-l@host:0,6,0", "Illegal remote user name '-l'", id="user-as-option"),
    pytest.param("REMOTE:ho\tst:0,6,0", "Illegal remote host name 'ho\tst'", id="host-with-tab"),
    pytest.param("REMOTE::0,6,0", "Illegal remote host name ''", id="empty-host"),
]


@pytest.mark.parametrize("name,message", BAD_NAMES)
def test_malformed_drive_names_are_refused(quorvel, tmp_path, name, message):
    proc = remote_failure(quorvel, tmp_path, name)
    assert proc.returncode == 22, proc.stderr_text  # EINVAL
    assert proc.stderr_text.endswith(
        f"{quorvel}: Invalid argument. {message}. Cannot open SCSI driver.\n"
        f"{quorvel}: Invalid argument. Unable to open previous session image {name}\n"), proc.stderr_text
    assert not (tmp_path / "rsh.log").exists()


def test_bad_target_in_a_plain_name(quorvel, tmp_path):
    """quorvel -M 1,a,0 -C 0,0 x: the name is no file, and as a drive name it
    is malformed."""
    (tmp_path / "x").mkdir()
    proc = subprocess.run([str(quorvel), "-M", "1,a,0", "-C", "0,0", "x"], cwd=tmp_path, capture_output=True,
                          text=True, timeout=60)
    assert proc.returncode == 22
    assert proc.stderr == (
        f"{quorvel}: Invalid argument. Invalid target or lun specifier in '1,a,0'. Cannot open SCSI driver.\n"
        f"{quorvel}: Invalid argument. Unable to open previous session image 1,a,0\n")


# --------------------------------------------------------------------------
# Local drives, inside the kernel (krun)


def krun_path() -> Path:
    return Path(os.environ.get("KRUN", REPO.parent / "shared" / "tools" / "kmount" / "krun"))


def static_quorvel() -> Path:
    return Path(os.environ.get("QUORVEL_STATIC_BIN", REPO / "build" / "quorvel-static"))


BUSYBOX = Path("/bin/busybox")  # static: sets the environment inside the guest
FIXED_ENV = {"SOURCE_DATE_EPOCH": "1700000100", "TZ": "UTC"}


def krun(tmp_path, images: list[Path], puts: list[Path], args: list[str]) -> subprocess.CompletedProcess:
    """Runs the static quorvel in /job inside the guest, with FIXED_ENV."""
    out = tmp_path / "krun-out"
    out.mkdir(exist_ok=True)
    cmd = [str(krun_path())]
    for image in images:
        cmd += ["--cd", str(image)]
    for put in [static_quorvel(), *puts]:
        cmd += ["--put", str(put)]
    env_words = [f"{k}={v}" for k, v in FIXED_ENV.items()]
    # --put files arrive with the time of the copy: new.txt gets its time back.
    # The program runs as /job/quorvel, the name its messages start with.
    script = (f'{{ [ -e quorvel ] || mv {static_quorvel().name} quorvel; }} && '
              'mkdir -p out && touch -d "2020-09-13 12:26:40" new.txt && exec env "$@"')
    cmd += ["--out", str(out), "--timeout", "240", "--", str(BUSYBOX), "sh", "-c", script, "sh", *env_words,
            "/job/quorvel", *args]
    return run_guest(cmd, 125, text=True, timeout=300)


def disc_with_session_at(quorvel, tmp_path, start: int) -> tuple[Path, int]:
    """An image file with a first session at sector start (zeros before)."""
    image, sectors = first_session(quorvel, tmp_path)
    disc = tmp_path / "disc.img"
    if start == 0:
        shutil.copy(image, disc)
        return disc, sectors
    shifted, _ = build_image(quorvel, ["-quiet", "-R", "-C", f"{start},{start}"], [tmp_path / "s1"], tmp_path,
                             out="shifted.iso", env={"SOURCE_DATE_EPOCH": "1700000000", "TZ": "UTC"})
    with open(disc, "wb") as out:
        out.truncate(start * SECTOR)
        out.seek(start * SECTOR)
        out.write(shifted.read_bytes())
    return disc, sectors


@pytest.mark.krun
@pytest.mark.parametrize("start", [pytest.param(0, id="at-0"), pytest.param(0x200010, id="beyond-read6")])
def test_local_drive_gives_the_same_session_as_the_image(quorvel, tmp_path, start):
    """-M 0,1,0 inside the kernel (the disc is the drive at id 1) builds the
    session that -M with the image file builds here; a session beyond block
    0x1FFFFF is read with READ(10)."""
    disc, sectors = disc_with_session_at(quorvel, tmp_path, start)
    params = f"{start},{start + sectors}"
    new = tmp_path / "new.txt"
    new.write_text("new\n")
    os.utime(new, (1600000000, 1600000000))  # 2020-09-13 12:26:40 UTC, as krun() sets it in the guest
    # The same command line in both places (the version block records it):
    # here "0,1,0" is the image file, in the guest it names the drive.
    args = ["-quiet", "-R", "-M", "0,1,0", "-C", params, "-o", "out/session.iso", "new.txt"]
    here = tmp_path / "here"
    (here / "out").mkdir(parents=True)
    (here / "0,1,0").symlink_to(disc)
    shutil.copy2(new, here / "new.txt")
    os.utime(here / "new.txt", (1600000000, 1600000000))
    subprocess.run([str(quorvel), *args], cwd=here, env={**os.environ, **FIXED_ENV}, check=True,
                   capture_output=True)
    empty = tmp_path / "empty.img"
    empty.write_bytes(b"\0" * SECTOR * 16)
    proc = krun(tmp_path, [empty, disc], [new], args)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert (tmp_path / "krun-out" / "session.iso").read_bytes() == (here / "out" / "session.iso").read_bytes()


@pytest.mark.krun
def test_local_drive_at_an_empty_id(quorvel, tmp_path):
    """An id where no drive is: the open fails with the drive messages."""
    disc, sectors = disc_with_session_at(quorvel, tmp_path, 0)
    new = tmp_path / "new.txt"
    new.write_text("new\n")
    proc = krun(tmp_path, [disc], [new], ["-quiet", "-M", "0,5,0", "-C", f"0,{sectors}", "-o", "out/x.iso",
                                          "new.txt"])
    assert proc.returncode == 19, proc.stdout + proc.stderr  # ENODEV
    assert proc.stderr.endswith(
        "/job/quorvel: No such device. No SCSI device at 0,5,0. Cannot open SCSI driver.\n"
        "/job/quorvel: No such device. Unable to open previous session image 0,5,0\n"), proc.stderr
