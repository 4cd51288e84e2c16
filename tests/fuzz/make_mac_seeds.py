#!/usr/bin/python3
"""Writes the seeds of the Macintosh layer's fuzz targets: one metadata file
of each convention for mac_readers_fuzz (first byte: the reader, as that
target chooses it), and small mapping and magic files."""

import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


def finder(type_, creator, flags=0):
    return type_.encode() + creator.encode() + struct.pack(">HhhH", flags, 3, 4, 0) + bytes(16)


def apple_file(magic, version, entries):
    head = struct.pack(">II16sH", magic, version, bytes(16), len(entries))
    offset = len(head) + 12 * len(entries)
    table, body = b"", b""
    for entry_id, data in entries:
        table += struct.pack(">III", entry_id, offset + len(body), len(data))
        body += data
    return head + table + body


def cap():
    b = bytearray(300)
    b[0:32] = finder("TEXT", "ttxt", 0x0400)
    b[34], b[36], b[37] = 0xFF, 0xDA, 0x02
    b[51:56] = b"A:nam"
    b[285] = 3
    b[287:295] = struct.pack(">II", 3061152000, 3061152060)
    return bytes(b)


def macbinary(data, rsrc):
    h = bytearray(128)
    h[1] = 4
    h[2:6] = b"Name"
    h[65:73] = b"APPLMACS"
    h[73], h[101] = 0x21, 0x00
    h[83:91] = struct.pack(">II", len(data), len(rsrc))
    pad = lambda b: b + bytes(-len(b) % 128)
    return bytes(h) + pad(data) + pad(rsrc)


def ethershare(rsrc):
    b = bytearray(512)
    b[0:32] = finder("PICT", "8BIM", 1)
    b[40:44] = struct.pack(">I", 1)
    return bytes(b) + rsrc


def ushare(rsrc):
    b = bytearray(512)
    b[0:4] = struct.pack(">I", 0x03681093)
    b[8:10] = struct.pack(">H", 0x0102)
    b[32:64] = finder("GIFf", "ogle", 2)
    return bytes(b) + rsrc


def exchange(cluster):
    out = b""
    per = cluster // 92
    for i, (mac, short, ext) in enumerate([("Long Name", "A", "TXT"), ("Other", "B", ""), ("Third", "C", "DOC")]):
        r = bytearray(92)
        r[0] = len(mac)
        r[1:1 + len(mac)] = mac.encode()
        r[32:64] = finder("WDBN", "MSWD", 8)
        r[80:88] = short.ljust(8).encode()
        r[88:91] = ext.ljust(3).encode()
        out += bytes(r)
        if per and (i + 1) % per == 0:
            out += bytes(cluster % 92)
    return out


def xinet():
    r = bytearray(300)
    r[8:40] = finder("EPSF", "ART5", 0x400)
    r[254:257] = b"A:B"
    return bytes(r)


def sfm():
    return b"AFP\0\0\0\1\0" + bytes(8) + finder("SFMt", "SFMc", 0x10) + bytes(12)


RSRC = b"resource fork bytes"
DATA = b"data fork"

readers = {
    "cap": (0, cap()),
    "cap-dir": (0x48, cap()),  # 72 % 12 == 0, with the folder bit 0x40
    "netatalk": (1, apple_file(0, 0x10000, [(9, finder("APPL", "nett")), (2, RSRC), (7, bytes(16))])),
    "double": (2, apple_file(0x51607, 0x20000, [(3, b"Double"), (8, bytes(16)), (9, finder("TEXT", "R*ch")), (2, RSRC)])),
    "double-pascal-name": (2, apple_file(0x51607, 0x10000, [(3, b"\x05Hello" + bytes(26)), (9, finder("TEXT", "ttxt"))])),
    "ethershare": (3, ethershare(RSRC)),
    "ushare": (3, ushare(RSRC)),
    "sfm": (4, sfm()),
    "macbinary": (5, macbinary(DATA, RSRC)),
    "single": (6, apple_file(0x51600, 0x20000, [(3, b"Single"), (9, finder("TEXT", "ttxt")), (1, DATA), (2, RSRC)])),
    "exchange-529": (139, exchange(529)),  # 139 % 12 == 7, (139 >> 3) * 37 - 100 == 529
    "exchange-unclustered": (8, exchange(0)),
    "xinet": (9, xinet() + xinet()),
    "name": (10, b"%41bc:3a%"),
    "osx-double": (11, apple_file(0x51607, 0x20000, [(9, finder("OSXt", "OSXc")), (2, RSRC)])),
}

MAP = b"""# extension mapping
.c Ascii 'CWIE' 'TEXT' C source
.gz Raw 'Gzip' 'Gzip' gzip
.tar.gz Raw 'Tar ' 'TARF' tar
* Ascii 'unix' 'TEXT' default
.bad Ascii 'XX'
"""

MAGIC = b"""# magic
0 string \\x89PNG ogle PNGf
0 belong 0xCAFEBABE JAVA clas
4 leshort&0x00ff >7 ABCD EFGH
8 string !\\101\\102 octal
0 byte x any
>2 byte 1 continuation
"""


def write(target, name, data):
    folder = HERE / target
    folder.mkdir(exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    for name, (selector, data) in readers.items():
        write("mac_readers_fuzz", name, bytes([selector]) + data)
    write("mac_map_fuzz", "map", MAP)
    write("mac_map_fuzz", "empty-lines", b"\n\n  # x\n")
    write("mac_magic_fuzz", "magic", MAGIC)
    write("mac_magic_fuzz", "png-head", b"\x89PNG\r\n0 string \\x89P ok done\n")


if __name__ == "__main__":
    main()
