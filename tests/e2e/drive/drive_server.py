#!/usr/bin/python3
"""A remote drive server for the tests: serves an image file as a CD drive
over standard input and output, speaking the remote drive protocol (requests
"O", "D", "M", "F", "C", "S" ...; replies "A"/"E"/"F" status lines).

  drive_server.py IMAGE [--block-size N] [--max-dma N] [--no-medium]
                  [--die-after-reads N] [--hang-after-reads N]
                  [--bad-letter-after-reads N] [--oversize-after-reads N]
                  [--log FILE]

Misbehaviour after N data reads: die (exit without a reply), hang (never
answer), answer with a status line of an unknown letter, or send more data
than asked for. --log records each command as "opcode address count".
"""
from __future__ import annotations

import argparse
import mmap
import os
import sys
import time


def main() -> int:
    p = argparse.ArgumentParser()
    p.add_argument("image")
    p.add_argument("--block-size", type=int, default=2048)
    p.add_argument("--max-dma", type=int, default=63488)
    p.add_argument("--no-medium", action="store_true")
    p.add_argument("--die-after-reads", type=int, default=-1)
    p.add_argument("--hang-after-reads", type=int, default=-1)
    p.add_argument("--bad-letter-after-reads", type=int, default=-1)
    p.add_argument("--oversize-after-reads", type=int, default=-1)
    p.add_argument("--log")
    a = p.parse_args()
    with open(a.image, "rb") as image:
        data = mmap.mmap(image.fileno(), 0, access=mmap.ACCESS_READ)
    log = open(a.log, "a") if a.log else None
    rin, out = sys.stdin.buffer, sys.stdout.buffer
    reads = 0

    def line() -> bytes | None:
        text = rin.readline()
        return text.rstrip(b"\n") if text else None

    def reply(text: str, extra: bytes = b"") -> None:
        out.write(text.encode() + extra)
        out.flush()

    while True:
        request = line()
        if request is None:
            return 0
        kind, rest = chr(request[0]), request[1:].decode()
        if kind == "O":
            reply("A0\n0\n0\n6\n0\n")
        elif kind == "C":
            reply("A0\n")
            return 0
        elif kind == "D":
            reply(f"A{min(int(rest), a.max_dma)}\n")
        elif kind == "M":
            reply(f"A{int(rest)}\n")
        elif kind in "FRT":
            if kind == "T":
                for _ in range(3):
                    line()
            reply("A0\n")
        elif kind == "S":
            count = int(rest)
            flags, cdb_len, sense_len, timeout = (int(line()) for _ in range(4))
            cdb = rin.read(cdb_len)
            op = cdb[0]
            if log:
                address = count_blocks = 0
                if op == 0x08:
                    address, count_blocks = ((cdb[1] & 0x1F) << 16) | (cdb[2] << 8) | cdb[3], cdb[4]
                elif op == 0x28:
                    address, count_blocks = int.from_bytes(cdb[2:6], "big"), int.from_bytes(cdb[7:9], "big")
                log.write(f"{op:02x} {address} {count_blocks} {count}\n")
                log.flush()

            def done(payload: bytes = b"", status: int = 0, sense: bytes = b"") -> None:
                reply(f"A{len(payload)}\n0\n0\n{status}\n{len(sense)}\n", sense + payload)

            def check(key: int, asc: int) -> None:
                sense = bytearray(18)
                sense[0], sense[2], sense[7], sense[12] = 0x70, key, 10, asc
                done(b"", 2, bytes(sense))

            if op == 0x00:
                check(2, 0x3A) if a.no_medium else done()
            elif op == 0x5A:
                check(5, 0x20)
            elif op == 0x25:
                last = len(data) // a.block_size - 1
                done(last.to_bytes(4, "big") + a.block_size.to_bytes(4, "big"))
            elif op in (0x08, 0x28):
                if op == 0x08:
                    address, blocks = ((cdb[1] & 0x1F) << 16) | (cdb[2] << 8) | cdb[3], cdb[4] or 256
                else:
                    address, blocks = int.from_bytes(cdb[2:6], "big"), int.from_bytes(cdb[7:9], "big")
                reads += 1
                if reads == a.die_after_reads:
                    return 3
                if reads == a.hang_after_reads:
                    while True:
                        time.sleep(60)
                if reads == a.bad_letter_after_reads:
                    reply("Z0\n")
                    continue
                start = address * a.block_size
                payload = data[start:start + blocks * a.block_size]
                if reads == a.oversize_after_reads:
                    payload += b"\0" * 2048
                if len(payload) < blocks * a.block_size:
                    check(5, 0x21)
                else:
                    done(payload)
            else:
                check(5, 0x20)
        else:
            reply("E22\nunknown request\n0\n")


if __name__ == "__main__":
    sys.exit(main())
