#!/usr/bin/python3
"""Generates quorvel's built-in character set tables.

Usage, from the repository root, with Debian's Python 3 (its codecs are the
source of the mappings):

    /usr/bin/python3 tools/gen_charsets.py

It rewrites two C++ sources:
  src/names/charset_tables.cc  the 34 built-in 8-bit sets, code -> Unicode
  src/names/gbk_table.cc       the GBK double-byte table, 126 x 192 cells

The output depends only on the codec tables and on the corrections listed
below, so a second run gives byte-identical files. The script stops with an
error when a codec is not the published mapping it should be built from, when
a table stops being one-to-one (the program builds the reverse tables from
these and needs them to be exact inverses), or when the GBK table does not
have exactly 21,886 filled cells.
"""

import importlib
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ISO = "MAPPINGS/ISO8859/"
PC = "VENDORS/MICSFT/PC/"
APPLE = "MAPPINGS/VENDORS/APPLE/"

# (name in the program, Python codec, published mapping file the codec must be
# generated from), in the program's registration order.
SETS = [
    ("iso8859-1", "iso8859_1", ISO + "8859-1.TXT"),
    ("iso8859-2", "iso8859_2", ISO + "8859-2.TXT"),
    ("iso8859-3", "iso8859_3", ISO + "8859-3.TXT"),
    ("iso8859-4", "iso8859_4", ISO + "8859-4.TXT"),
    ("iso8859-5", "iso8859_5", ISO + "8859-5.TXT"),
    ("iso8859-6", "iso8859_6", ISO + "8859-6.TXT"),
    ("iso8859-7", "iso8859_7", ISO + "8859-7.TXT"),
    ("iso8859-8", "iso8859_8", ISO + "8859-8.TXT"),
    ("iso8859-9", "iso8859_9", ISO + "8859-9.TXT"),
    ("iso8859-14", "iso8859_14", ISO + "8859-14.TXT"),
    ("iso8859-15", "iso8859_15", ISO + "8859-15.TXT"),
    ("cp437", "cp437", PC + "CP437.TXT"),
    ("cp737", "cp737", PC + "CP737.TXT"),
    ("cp775", "cp775", PC + "CP775.TXT"),
    ("cp850", "cp850", PC + "CP850.TXT"),
    ("cp852", "cp852", PC + "CP852.TXT"),
    ("cp855", "cp855", PC + "CP855.TXT"),
    ("cp857", "cp857", PC + "CP857.TXT"),
    ("cp860", "cp860", PC + "CP860.TXT"),
    ("cp861", "cp861", PC + "CP861.TXT"),
    ("cp862", "cp862", PC + "CP862.TXT"),
    ("cp863", "cp863", PC + "CP863.TXT"),
    ("cp864", "cp864", PC + "CP864.TXT"),
    ("cp865", "cp865", PC + "CP865.TXT"),
    ("cp866", "cp866", PC + "CP866.TXT"),
    ("cp869", "cp869", PC + "CP869.TXT"),
    ("cp874", "cp874", "MAPPINGS/VENDORS/MICSFT/WINDOWS/CP874.TXT"),
    ("koi8-r", "koi8_r", "MAPPINGS/VENDORS/MISC/KOI8-R.TXT"),
    ("cp10000", "mac_roman", APPLE + "ROMAN.TXT"),
    ("cp10006", "mac_greek", APPLE + "GREEK.TXT"),
    ("cp10007", "mac_cyrillic", APPLE + "CYRILLIC.TXT"),
    # Python has no codec from Apple's CENTEURO.TXT; this one comes from
    # Microsoft's copy of the Macintosh Central European page (CP10029).
    ("cp10029", "mac_latin2", "MAPPINGS/VENDORS/MICSFT/MAC/LATIN2.TXT"),
    ("cp10079", "mac_iceland", APPLE + "ICELAND.TXT"),
    ("cp10081", "mac_turkish", APPLE + "TURKISH.TXT"),
]

# Corrections to the published mappings that the program's tables carry,
# code -> Unicode value (0: unmapped).
FIXES = {
    "iso8859-6": {0x30 + d: 0x0660 + d for d in range(10)},
    "iso8859-7": {0xA1: 0x02BD, 0xA2: 0x02BC, 0xA4: 0, 0xA5: 0, 0xAA: 0},
    "iso8859-8": {0xAF: 0x203E, 0xFD: 0, 0xFE: 0},
    "cp874": {0x80: 0},
    "cp10006": {0x9C: 0x00AD, 0xFF: 0xF8A0},
}

GBK_FILLED = 21886


def fail(text):
    sys.exit("gen_charsets: " + text)


def check_source(codec, source):
    module = importlib.import_module("encodings." + codec)
    doc = module.__doc__ or ""
    if "'" + source + "'" not in doc:
        fail("codec %s is not generated from %s" % (codec, source))


def decode_byte(codec, code):
    try:
        text = bytes([code]).decode(codec)
    except UnicodeDecodeError:
        return 0  # undefined in the published table
    if len(text) != 1 or ord(text) > 0xFFFF:
        fail("%s: code 0x%02X decodes to %r" % (codec, code, text))
    return ord(text)


def single_byte_table(name, codec, source):
    check_source(codec, source)
    table = [decode_byte(codec, code) for code in range(256)]
    if name.startswith("iso8859-"):
        for code in range(0x80, 0xA0):  # C1 controls: no file-name characters
            table[code] = 0
    if name.startswith("cp100"):
        for code in list(range(0x01, 0x20)) + [0x7F]:
            table[code] = 0
    for code, value in FIXES.get(name, {}).items():
        table[code] = value
    if table[0] != 0:
        fail("%s: code 0 is not U+0000" % name)
    seen = {}
    for code in range(1, 256):
        value = table[code]
        if value == 0:
            continue
        if value in seen:
            fail("%s: codes 0x%02X and 0x%02X both map to U+%04X" % (name, seen[value], code, value))
        seen[value] = code
    return table


def gbk_pair(lead, trail):
    try:
        text = bytes([lead, trail]).decode("gbk")
    except UnicodeDecodeError:
        return 0
    if len(text) != 1:
        return 0  # two single-byte characters, not a pair
    return ord(text)


def gbk_table():
    cells = {}
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0x100):
            value = gbk_pair(lead, trail)
            try:
                other = bytes([lead, trail]).decode("cp936")
            except UnicodeDecodeError:
                other = ""
            if value != (ord(other) if len(other) == 1 else 0):
                fail("gbk and cp936 differ at 0x%02X%02X" % (lead, trail))
            cells[(lead, trail)] = value
    # The two dashes the way the program has always read them.
    if cells[(0xA1, 0xAA)] != 0x2014 or cells[(0xA8, 0x44)] != 0x2015:
        fail("gbk dashes are not the code page 936 ones")
    cells[(0xA1, 0xAA)] = 0x2015
    cells[(0xA8, 0x44)] = 0x2014
    # Private-use assignments for the pairs code page 936 leaves undefined.
    extra = {(0xA8, 0xBC): 0xE7C7, (0xA8, 0xBF): 0xE7C8}
    extra.update({(0xA9, 0x89 + i): 0xE7E7 + i for i in range(0x95 - 0x89 + 1)})
    extra.update({(0xFE, 0x50 + i): 0xE815 + i for i in range(0x7E - 0x50 + 1)})
    extra.update({(0xFE, 0x80 + i): 0xE844 + i for i in range(0xA0 - 0x80 + 1)})
    for key, value in extra.items():
        if cells[key] != 0:
            fail("gbk 0x%02X%02X is already defined" % key)
        cells[key] = value
    # User-defined areas and the columns 0x7F and 0xFF stay empty.
    for (lead, trail) in cells:
        if ((0xAA <= lead <= 0xAF and trail >= 0xA1) or (0xF8 <= lead <= 0xFE and trail >= 0xA1)
                or (0xA1 <= lead <= 0xA7 and trail <= 0xA0) or trail in (0x7F, 0xFF)):
            cells[(lead, trail)] = 0
    filled = sum(1 for value in cells.values() if value != 0)
    if filled != GBK_FILLED:
        fail("gbk table has %d filled cells, not %d" % (filled, GBK_FILLED))
    telling = {(0x81, 0x40): 0x4E02, (0xA1, 0xA1): 0x3000, (0xA2, 0xA1): 0x2170, (0xA3, 0xB0): 0xFF10,
               (0xB0, 0xA1): 0x554A, (0xFE, 0x40): 0xFA0C, (0xFE, 0xFE): 0}
    for key, value in telling.items():
        if cells[key] != value:
            fail("gbk 0x%02X%02X is U+%04X, not U+%04X" % (key + (cells[key], value)))
    return cells, filled


HEADER = """// Generated by tools/gen_charsets.py from Python's codec tables; do not edit.
// Run that script to change the tables.
"""


def hex_rows(values, per_row, indent):
    lines = []
    for start in range(0, len(values), per_row):
        row = values[start:start + per_row]
        lines.append(indent + " ".join("0x%04X," % value for value in row))
    return lines


def write_charset_tables(path):
    out = [HEADER, '#include "names/charset_tables.h"', "", "// clang-format off",
           "const builtin_table kBuiltinTables[kBuiltinCount] = {"]
    for name, codec, source in SETS:
        table = single_byte_table(name, codec, source)
        mapped = sum(1 for value in table[1:] if value != 0) + 1
        out.append('    {"%s",  // %s, %d codes mapped' % (name, source.split("/")[-1], mapped))
        out.append("     {")
        for start, row in zip(range(0, 256, 8), hex_rows(table, 8, "      ")):
            out.append("%s  // 0x%02X" % (row, start))
        out.append("     }},")
    out += ["};", "// clang-format on", ""]
    with open(path, "w") as f:
        f.write("\n".join(out))


def write_gbk_table(path, cells, filled):
    out = [HEADER, '#include "names/charset_tables.h"', "",
           "// Cell (lead, trail) at (lead - 0x81) * 192 + (trail - 0x40); %d cells filled." % filled,
           "// clang-format off", "const uint16_t kGbkTable[kGbkRows * kGbkColumns] = {"]
    for lead in range(0x81, 0xFF):
        out.append("    // lead byte 0x%02X, trail bytes 0x40 to 0xFF" % lead)
        out += hex_rows([cells[(lead, trail)] for trail in range(0x40, 0x100)], 12, "    ")
    out += ["};", "// clang-format on", ""]
    with open(path, "w") as f:
        f.write("\n".join(out))


def main():
    if len(SETS) != 34:
        fail("%d sets listed, not 34" % len(SETS))
    write_charset_tables(os.path.join(ROOT, "src/names/charset_tables.cc"))
    cells, filled = gbk_table()
    write_gbk_table(os.path.join(ROOT, "src/names/gbk_table.cc"), cells, filled)
    print("34 sets written; GBK table with %d filled cells" % filled)


if __name__ == "__main__":
    main()
