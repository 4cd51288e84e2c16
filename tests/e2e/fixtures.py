"""Small source trees for the end-to-end tests, written from a dict.

A tree is described as {relative path: item}; parents are made as needed.
Items:
  bytes / str        a regular file with that content
  int                a regular file of that many deterministic bytes
  Dir()              a directory (only needed for empty ones)
  File(...)          a regular file with content, mode and/or mtime
  Symlink(target)    a symbolic link
  HardLink(other)    a second name for the file at `other` (made after it)
  Fifo()             a named pipe
  Device(kind, major, minor)   a 'c' or 'b' device node (needs root)
"""

from __future__ import annotations

import hashlib
import os
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True)
class Dir:
    mode: int | None = None
    mtime: int | None = None


@dataclass(frozen=True)
class File:
    content: bytes | str | int = b""
    mode: int | None = None
    mtime: int | None = None


@dataclass(frozen=True)
class Symlink:
    target: str


@dataclass(frozen=True)
class HardLink:
    other: str


@dataclass(frozen=True)
class Fifo:
    pass


@dataclass(frozen=True)
class Device:
    kind: str  # 'c' or 'b'
    major: int
    minor: int


def pattern_bytes(size: int, seed: str = "") -> bytes:
    """Deterministic, incompressible-looking bytes: repeated MD5 blocks."""
    out = bytearray()
    counter = 0
    key = seed.encode()
    while len(out) < size:
        out += hashlib.md5(key + counter.to_bytes(8, "little")).digest()
        counter += 1
    return bytes(out[:size])


def _content(value: bytes | str | int, rel: str) -> bytes:
    if isinstance(value, int):
        return pattern_bytes(value, rel)
    if isinstance(value, str):
        return value.encode()
    return value


def write_tree(root: Path, spec: dict) -> Path:
    """Create `spec` under `root` (which may already exist) and return root.

    Directory times are set last so that creating children does not move
    them.
    """
    root = Path(root)
    root.mkdir(parents=True, exist_ok=True)
    dir_times: list[tuple[Path, int]] = []
    later: list[tuple[Path, object]] = []
    for rel, item in spec.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(item, Dir):
            path.mkdir(exist_ok=True)
            if item.mode is not None:
                os.chmod(path, item.mode)
            if item.mtime is not None:
                dir_times.append((path, item.mtime))
        elif isinstance(item, (bytes, str, int)):
            path.write_bytes(_content(item, rel))
        elif isinstance(item, File):
            path.write_bytes(_content(item.content, rel))
            if item.mode is not None:
                os.chmod(path, item.mode)
            if item.mtime is not None:
                os.utime(path, (item.mtime, item.mtime))
        elif isinstance(item, Symlink):
            os.symlink(item.target, path)
        elif isinstance(item, HardLink):
            later.append((path, item))
        elif isinstance(item, Fifo):
            os.mkfifo(path)
        elif isinstance(item, Device):
            kind = {"c": 0o020000, "b": 0o060000}[item.kind]
            os.mknod(path, kind | 0o644, os.makedev(item.major, item.minor))
        else:
            raise TypeError(f"unknown tree item for {rel}: {item!r}")
    for path, item in later:
        os.link(root / item.other, path)
    for path, mtime in dir_times:
        os.utime(path, (mtime, mtime))
    return root


def write_terse_tree(root: Path, spec: dict) -> Path:
    """write_tree for terse specs: bytes for a file, "d" for a directory and
    ("link", target) for a symbolic link."""
    def item(value):
        if value == "d":
            return Dir()
        if isinstance(value, tuple):
            return Symlink(value[1])
        return value
    return write_tree(root, {rel: item(value) for rel, value in spec.items()})


def ucs2_names(limit: int, charset: str = "latin-1"):
    """Joliet or UDF name of a source name: its bytes decoded in `charset`
    (shown as UTF-8 by the readers), "*/:;?\\" and control characters as "_",
    at most `limit` characters."""
    def mapping(_rel: str, name: str, _is_dir: bool) -> str:
        text = name.encode("utf-8", "surrogateescape").decode(charset)
        text = "".join("_" if c in "*/:;?\\" or ord(c) < 0x20 else c for c in text)
        return text[:limit]
    return mapping
