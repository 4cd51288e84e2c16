#!/usr/bin/python3
"""Writes the seeds of old_session_fuzz: small previous sessions whose
descriptor sits at sector 0 and whose directories, continuation areas and
translation tables follow in the next few sectors."""

import struct
from pathlib import Path

S = 2048


def both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def both16(v):
    return struct.pack("<H", v) + struct.pack(">H", v)


def susp(sig, payload, version=1):
    return sig.encode() + bytes([4 + len(payload), version]) + payload


def nm(name, flags=0):
    return susp("NM", bytes([flags]) + name.encode())


def px(mode):
    return susp("PX", both32(mode) + both32(1) + both32(0) + both32(0))


def tf():
    return susp("TF", bytes([0x0E]) + bytes([126, 12, 13, 10, 0, 0, 0]) * 3)


def ce(sector, offset, length):
    return susp("CE", both32(sector) + both32(offset) + both32(length))


def record(ident, extent, size, flags, area=b""):
    name = ident if isinstance(ident, bytes) else ident.encode()
    pad = b"\0" if len(name) % 2 == 0 else b""
    body = bytes([0]) + both32(extent) + both32(size) + bytes([126, 12, 13, 10, 0, 0, 0, flags, 0, 0]) \
        + both16(1) + bytes([len(name)]) + name + pad + area
    if len(body) % 2:
        body += b"\0"
    return bytes([len(body)]) + body[1:]


def image(sectors: dict[int, bytes], root=1, root_size=S):
    pvd = bytearray(S)
    pvd[0] = 1
    pvd[1:6] = b"CD001"
    pvd[120:124] = both16(1)
    pvd[128:132] = both16(S)
    pvd[156:190] = record(b"\0", root, root_size, 2)
    sectors = {0: bytes(pvd), **sectors}
    out = bytearray(S * (max(sectors) + 1))
    for n, data in sectors.items():
        out[n * S:n * S + len(data)] = data
    return bytes(out)


def rr_dir():
    sp = susp("SP", b"\xbe\xef\0")
    er = susp("ER", bytes([10, 0, 0, 1]) + b"RRIP_1991A")
    root = record(b"\0", 1, S, 2, sp + px(0o40755) + tf() + ce(3, 0, len(er))) \
        + record(b"\1", 1, S, 2, px(0o40755)) \
        + record("README.TXT;1", 6, 12, 0, px(0o100644) + tf() + nm("readme.txt")) \
        + record("LONGNAME.TXT;1", 6, 12, 0, px(0o100644) + ce(3, 64, 40)) \
        + record("SUB", 2, S, 2, px(0o40755) + nm("sub")) \
        + record("DEEP", 0, 0, 0, px(0o40755) + susp("CL", both32(4)) + nm("deep"))
    cont = bytearray(S)
    cont[0:len(er)] = er
    long = nm("a-long-name-continued.txt")
    cont[64:64 + len(long)] = long
    sub = record(b"\0", 2, S, 2, px(0o40755)) + record(b"\1", 1, S, 2, px(0o40755)) \
        + record("RR_MOVED", 5, S, 2, nm("rr_moved"))
    moved = record(b"\0", 5, S, 2) + record(b"\1", 1, S, 2) \
        + record("DEEP", 4, S, 2, susp("RE", b"") + nm("deep"))
    deep = record(b"\0", 4, S, 2) + record(b"\1", 5, S, 2, susp("PL", both32(2)))
    return image({1: root, 2: sub, 3: bytes(cont), 4: deep, 5: moved, 6: b"hello world\n"})


def table_dir():
    table = b"F LONGNAME.TXT;1                       \tA long name.txt\n" \
            b"D SUBDIR                               \tSub directory\n"
    root = record(b"\0", 1, S, 2) + record(b"\1", 1, S, 2) \
        + record("LONGNAME.TXT;1", 4, 5, 0) + record("SUBDIR", 2, S, 2) \
        + record("TRANS.TBL;1", 3, len(table), 0)
    sub = record(b"\0", 2, S, 2) + record(b"\1", 1, S, 2) + record("X.TXT;1", 4, 5, 0)
    return image({1: root, 2: sub, 3: table, 4: b"data\n"})


def xa_dir():
    xa = bytes(6) + b"XA" + bytes(6)
    root = record(b"\0", 1, S, 2, xa) + record(b"\1", 1, S, 2, xa) \
        + record("FILE.TXT;1", 2, 5, 0, xa + nm("file.txt"))
    return image({1: root, 2: b"data\n"})


def main():
    out = Path(__file__).resolve().parent / "old_session_fuzz"
    out.mkdir(exist_ok=True)
    for name, data in (("rock-ridge", rr_dir()), ("trans-tbl", table_dir()), ("xa", xa_dir())):
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
