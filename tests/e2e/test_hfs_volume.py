"""The HFS volume on its own: hfs_volume_image (built beside quorvel) writes
an Apple partition map and an HFS volume with the fork data placed the way
the file stage places file data; hfsutils and the kernel's hfs driver read
it back.

The image is described in the tool's line format (see
src/hfs_volume/tool/main.cc); names are Macintosh Roman bytes.
"""

from __future__ import annotations

import hashlib
import os
import re
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

import readers

DATE = 1700000000  # the tool's dates, as Unix time


@pytest.fixture
def hfs_image_tool(quorvel) -> Path:
    tool = quorvel.parent / "hfs_volume_image"
    if not os.access(tool, os.X_OK):
        pytest.fail(f"hfs_volume_image not found at {tool}: build it", pytrace=False)
    return tool


def need_hfsutils():
    for tool in ("hmount", "hls", "hcopy", "humount"):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], capture_output=True).returncode:
            pytest.fail(f"{tool} missing: install the hfsutils package", pytrace=False)


def esc(name: bytes) -> str:
    """A name in the tool's format: %XX for bytes outside printable ASCII."""
    return "".join(chr(b) if 0x20 < b < 0x7F and b not in b"%/" else f"%{b:02X}" for b in name)


class Tree:
    """Files and folders of an HFS tree and their description."""

    def __init__(self, root: Path, volume: bytes = b"Test Volume"):
        self.root = root
        root.mkdir(parents=True, exist_ok=True)
        self.lines = [f"volume\t{esc(volume)}"]
        self.files: dict[tuple, dict] = {}
        self.dirs: list[tuple] = []
        self.count = 0

    def dir(self, *path: bytes):
        self.dirs.append(path)
        self.lines.append("dir\t" + "/".join(esc(p) for p in path))

    def file(self, *path: bytes, data: bytes = b"", rsrc: bytes = b"", type=b"TEXT", creator=b"ttxt",
             flags: int = 0):
        self.count += 1
        names = []
        for kind, content in (("d", data), ("r", rsrc)):
            if content:
                f = self.root / f"{self.count}.{kind}"
                f.write_bytes(content)
                names.append(str(f))
            else:
                names.append("-")
        self.files[path] = dict(data=data, rsrc=rsrc, type=type, creator=creator, flags=flags)
        self.lines.append("\t".join(["file", "/".join(esc(p) for p in path), type.decode(), creator.decode(),
                                     f"{flags:x}", *names]))

    def build(self, tool: Path, image: Path, *options: str) -> str:
        desc = self.root / "tree.txt"
        desc.write_text("\n".join([*self.lines, *options]) + "\n")
        proc = subprocess.run([tool, desc, image], capture_output=True, text=True)
        assert proc.returncode == 0, proc.stderr
        return proc.stdout


class Hfsutils:
    """hmount / hls / hcopy on one image, with their state in a private HOME."""

    def __init__(self, image: Path, home: Path):
        self.env = dict(os.environ, HOME=str(home))
        home.mkdir(exist_ok=True)
        self.run("hmount", str(image))

    def run(self, *cmd: str) -> bytes:
        proc = subprocess.run(cmd, capture_output=True, env=self.env)
        assert proc.returncode == 0, (cmd, proc.stderr)
        return proc.stdout

    def macbinary(self, path: bytes, out: Path) -> dict:
        """The file through hcopy -m: name, type, creator, Finder flags, forks."""
        subprocess.run([b"hcopy", b"-m", b":" + path, str(out).encode()], check=True, env=self.env,
                       capture_output=True)
        m = out.read_bytes()
        data_len, rsrc_len = struct.unpack(">II", m[83:91])
        rsrc_at = 128 + (data_len + 127) // 128 * 128
        return dict(name=m[2:2 + m[1]], type=m[65:69], creator=m[69:73], flags=m[73] << 8 | m[101],
                    data=m[128:128 + data_len], rsrc=m[rsrc_at:rsrc_at + rsrc_len])

    def close(self):
        self.run("humount")


def mdb(image: Path) -> dict:
    """Fields of the master directory block found through the partition map."""
    with open(image, "rb") as f:
        head = f.read(32768)
    entry = head[1024:1536]
    assert entry[0:2] == b"PM" and entry[48:57] == b"Apple_HFS"
    start, = struct.unpack(">I", entry[8:12])
    m = head[start * 512 + 1024:start * 512 + 1536]
    assert m[0:2] == b"BD"
    return dict(attributes=struct.unpack(">H", m[10:12])[0], block_size=struct.unpack(">I", m[20:24])[0],
                blocks=struct.unpack(">H", m[18:20])[0], first=struct.unpack(">H", m[28:30])[0],
                blessed=struct.unpack(">I", m[92:96])[0], partition_start=start,
                partition_blocks=struct.unpack(">I", entry[12:16])[0])


def mac_to_kernel(name: bytes) -> bytes:
    """The kernel shows Macintosh bytes unconverted, with '/' as ':'."""
    return name.replace(b"/", b":")


LONG = b"Caf\x8e \x8elite \xa5 na\x95ve r\x8esum\x8e \xaa 123"  # 31 bytes, Macintosh Roman


def mixed_tree(root: Path) -> Tree:
    t = Tree(root)
    assert len(LONG) == 31
    t.dir(b"System Folder")
    t.file(b"System Folder", b"Finder", data=b"F" * 3000, rsrc=os.urandom(9000), type=b"FNDR", creator=b"MACS",
           flags=0x0100)
    t.file(b"Read Me", data=b"hello, HFS\n")
    t.file(b"Application", data=os.urandom(100), rsrc=os.urandom(70000), type=b"APPL", creator=b"Ab/c",
           flags=0x2000)
    t.file(b"Only a resource", rsrc=b"\x00\x00\x01\x00" * 64, type=b"rsrc", creator=b"RSED")
    t.file(b"Empty", type=b"????", creator=b"????")
    t.file(LONG, data=b"long name\n", flags=0x4000)
    t.dir(b"a")
    t.dir(b"a", b"b")
    t.dir(b"a", b"b", b"c")
    t.file(b"a", b"b", b"c", b"deep", data=os.urandom(4096 * 3 + 1))
    return t


def check_hfsutils(t: Tree, image: Path, tmp: Path):
    h = Hfsutils(image, tmp / "home")
    try:
        for path, want in t.files.items():
            got = h.macbinary(b":".join(path), tmp / "mb.bin")
            assert got == dict(name=path[-1], type=want["type"], creator=want["creator"], flags=want["flags"],
                               data=want["data"], rsrc=want["rsrc"]), path
        listing = h.run("hls", "-a", "-i", "-R", "-l").decode("latin-1")
        for line in (" Desktop DB", " Desktop DF"):
            assert any(l.endswith(line) and " fi BTFL/DMGR" in l or " fi DTFL/DMGR" in l
                       for l in listing.splitlines() if l.endswith(line)), listing
        return listing
    finally:
        h.close()


def test_mixed_tree_reads_back_in_hfsutils(hfs_image_tool, tmp_path):
    need_hfsutils()
    t = mixed_tree(tmp_path / "forks")
    t.lines.append("bless\t" + esc(b"System Folder"))
    image = tmp_path / "hfs.img"
    t.build(hfs_image_tool, image)
    listing = check_hfsutils(t, image, tmp_path)
    m = mdb(image)
    # The blessed folder's catalog ID, as hls -i shows it.
    folder_id = next(int(l.split()[0]) for l in listing.splitlines() if l.endswith(" System Folder"))
    assert m["blessed"] == folder_id
    assert m["attributes"] == 0x8100  # locked, cleanly unmounted
    assert m["block_size"] == 2048
    # hfsutils refuses volumes under 800 KiB: a tiny tree is padded up.
    assert m["partition_blocks"] * 512 >= 800 * 1024
    assert (m["partition_start"] + m["first"]) % 4 == 0  # allocation area on a 2048-byte boundary
    # parted reads the same partition map.
    if shutil.which("parted") is None:
        pytest.fail("parted missing: install the parted package", pytrace=False)
    table = subprocess.run(["parted", "-s", image, "unit", "s", "print"], capture_output=True, text=True,
                           check=True).stdout
    assert "Partition Table: mac" in table
    end = m["partition_start"] + m["partition_blocks"] - 1
    assert re.search(rf"^ 1\s+1s\s+15s\s+15s\s+Apple$", table, re.M), table
    assert re.search(rf"^ 2\s+16s\s+{end}s\s+{end - 15}s\s+hfs\s+Test Volume$", table, re.M), table


@pytest.mark.kernel
def test_mixed_tree_in_the_kernel(hfs_image_tool, tmp_path):
    t = mixed_tree(tmp_path / "forks")
    image = tmp_path / "hfs.img"
    t.build(hfs_image_tool, image, "unlocked")
    result = readers.read_kernel(image, fs="hfs", variant="rockridge")
    assert result.kernel_lines == [], result.stderr
    seen = {name: e for name, e in result.tree.items()}
    want = {b"/".join(mac_to_kernel(p) for p in path).decode("utf-8", "surrogateescape"): f
            for path, f in t.files.items()}
    for name, f in want.items():
        assert name in seen, (name, sorted(seen))
        assert seen[name].size == len(f["data"]), name
        assert seen[name].md5 == hashlib.md5(f["data"]).hexdigest(), name
        assert seen[name].mtime == DATE
    folders = {"/".join(p) for p in (tuple(x.decode() for x in d) for d in t.dirs)}
    assert folders <= {n for n, e in seen.items() if e.type == "d"}
    assert {"Desktop DB", "Desktop DF"} <= set(seen)


@pytest.mark.kernel
def test_locked_volume_is_mounted_read_only(hfs_image_tool, tmp_path):
    t = Tree(tmp_path / "forks", volume=b"Locked")
    t.file(b"a", data=b"a\n")
    image = tmp_path / "hfs.img"
    t.build(hfs_image_tool, image, "nodesktop")
    result = readers.read_kernel(image, fs="hfs", variant="rockridge")
    # The driver's report of the lock itself, the one line it logs.
    assert result.kernel_lines == ["kernel: hfs: filesystem is marked locked, mounting read-only."], result.stderr
    assert set(result.tree) == {"a"}


def many_tree(root: Path) -> Tree:
    t = Tree(root, volume=b"Many")
    t.dir(b"many")
    for i in range(3000):
        t.file(b"many", f"File number {i:05d}".encode(), data=b"x%d\n" % i)
    t.file(b"after", data=b"after\n")  # a folder's entries end before the next key
    return t


def test_three_thousand_entries_in_hfsutils(hfs_image_tool, tmp_path):
    need_hfsutils()
    t = many_tree(tmp_path / "forks")
    image = tmp_path / "many.img"
    out = t.build(hfs_image_tool, image)
    assert int(out.split("catalog_depth=")[1].split()[0]) >= 3
    h = Hfsutils(image, tmp_path / "home")
    try:
        names = h.run("hls", "-1", ":many").decode().splitlines()
        assert names == [f"File number {i:05d}" for i in range(3000)]
        for i in (0, 1234, 2999):
            assert h.run("hcopy", "-r", f":many:File number {i:05d}", "-") == b"x%d\n" % i
        assert h.run("hcopy", "-r", ":after", "-") == b"after\n"
    finally:
        h.close()


@pytest.mark.kernel
def test_three_thousand_entries_in_the_kernel(hfs_image_tool, tmp_path):
    t = many_tree(tmp_path / "forks")
    image = tmp_path / "many.img"
    t.build(hfs_image_tool, image, "unlocked", "nodesktop")
    result = readers.read_kernel(image, fs="hfs", variant="rockridge")
    assert result.kernel_lines == [], result.stderr
    files = {n: e for n, e in result.tree.items() if e.type == "f"}
    assert len(files) == 3001
    for i in (0, 1500, 2999):
        assert files[f"many/File number {i:05d}"].md5 == hashlib.md5(b"x%d\n" % i).hexdigest()


# More than 65535 sectors from the allocation area's start: the blocks grow
# to 4096 bytes, and every fork still starts on one.
@pytest.mark.kernel
def test_large_image_gets_larger_blocks(hfs_image_tool, tmp_path):
    need_hfsutils()
    t = Tree(tmp_path / "forks", volume=b"Large")
    t.file(b"one", data=b"1" * 5000, rsrc=b"r" * 3000)
    t.file(b"two", data=b"2" * 2049)
    image = tmp_path / "large.img"
    t.build(hfs_image_tool, image, "gap\t70000", "unlocked")
    m = mdb(image)
    assert m["block_size"] == 4096
    assert m["blocks"] <= 65535
    check_hfsutils(t, image, tmp_path)
    result = readers.read_kernel(image, fs="hfs", variant="rockridge")
    assert result.kernel_lines == [], result.stderr
    assert result.tree["two"].md5 == hashlib.md5(b"2" * 2049).hexdigest()


# A catalog of more nodes than the header's map counts goes on in map nodes;
# hfsutils reads every map node when it mounts.
def test_catalog_with_map_nodes_in_hfsutils(hfs_image_tool, tmp_path):
    need_hfsutils()
    t = Tree(tmp_path / "forks", volume=b"Nodes")
    for d in range(3):
        t.dir(b"d%d" % d)
        for i in range(3000):
            t.file(b"d%d" % d, b"entry %d" % i)
    image = tmp_path / "nodes.img"
    out = t.build(hfs_image_tool, image, "nodesktop")
    assert int(out.split("catalog_nodes=")[1].split()[0]) > 2048
    h = Hfsutils(image, tmp_path / "home")
    try:
        for d in range(3):
            names = h.run("hls", "-1", f":d{d}").decode().splitlines()
            assert names == sorted((f"entry {i}" for i in range(3000)), key=str.lower)
    finally:
        h.close()
