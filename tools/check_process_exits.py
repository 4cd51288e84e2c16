#!/usr/bin/env python3
"""Fails when a subsystem that reports its faults as values ends the process.

Usage: check_process_exits.py SRC_DIR

In the folders listed below, only the driver may end the run: their code
returns a fault (diag/fault.h) or gives it to the stage pass (fail_stage).
Tests and fuzz targets are not looked at. Calls still waiting for their
conversion are listed in ALLOWED with the number each file may keep.
"""
import re
import sys
from pathlib import Path

FOLDERS = ["boot", "tree", "writer", "multi"]
ENDING = re.compile(
    r"\b(fatal_code|fatal_errno|fatal_unreadable_line|exit_program|end_with_fault|end_on_fault|"
    r"std::exit|_exit|exit|abort)\s*\(")
# The scan's faults (and a directory made too deep) still end the process
# where they are met. TODO: return them through scan_directory_at,
# insert_entry_at and find_or_make_dir.
ALLOWED = {"tree/tree.cc": 3, "tree/scan.cc": 2}


def code_only(text: str) -> str:
    """The text without comments and string literals."""
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r'"(\\.|[^"\\])*"', '""', text)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = Path(sys.argv[1])
    failed = False
    for folder in FOLDERS:
        for path in sorted((src / folder).glob("*")):
            if path.suffix not in (".cc", ".h") or re.search(r"_(test|fuzz)\.cc$", path.name):
                continue
            name = f"{folder}/{path.name}"
            calls = ENDING.findall(code_only(path.read_text(errors="replace")))
            if len(calls) > ALLOWED.get(name, 0):
                print(f"{name}: {len(calls)} call(s) that end the process ({', '.join(calls)}), "
                      f"{ALLOWED.get(name, 0)} allowed", file=sys.stderr)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
