#!/usr/bin/env python3
"""Checks the module layers of quorvel's sources.

Usage: check_layers.py SRC_DIR LAYER_TABLE

The table (written by CMakeLists.txt) has one line per module:
    name path[,path...] [dep[,dep...]]
A path is a folder or a file under SRC_DIR; a file belongs to the module
with the longest path that contains it. Every '#include "x/y.h"' of a
module's sources (tests, fuzz targets and test helpers left out) must name a
header of the module itself or of a module it declares; the declared
dependencies must not form a cycle. Any violation is printed and the script
exits with status 1, which fails the build.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SKIPPED = re.compile(r'(_test\.cc|_fuzz\.cc|/main\.cc|test_util\.h|test_support\.h)$')


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: check_layers.py SRC_DIR LAYER_TABLE", file=sys.stderr)
        return 2
    src = Path(sys.argv[1])
    modules = {}
    owners = []  # (path, module)
    for line in Path(sys.argv[2]).read_text().splitlines():
        parts = line.split()
        if not parts:
            continue
        name, paths = parts[0], parts[1].split(',')
        deps = parts[2].split(',') if len(parts) > 2 else []
        modules[name] = set(deps)
        owners += [(p.rstrip('/'), name) for p in paths]
    owners.sort(key=lambda o: -len(o[0]))

    def owner(relative: str):
        for path, name in owners:
            if relative == path or relative.startswith(path + '/'):
                return name
        return None

    problems = []
    for name, deps in modules.items():
        for dep in deps:
            if dep not in modules:
                problems.append(f'module {name} declares unknown module {dep}')
    for file in sorted(src.rglob('*')):
        if file.suffix not in ('.cc', '.h'):
            continue
        relative = file.relative_to(src).as_posix()
        if SKIPPED.search('/' + relative):
            continue
        module = owner(relative)
        if module is None:
            problems.append(f'{relative}: belongs to no module')
            continue
        for header in INCLUDE.findall(file.read_text(errors='replace')):
            target = owner(header)
            if target is None or target == module:
                continue
            if target not in modules[module]:
                problems.append(f'{relative}: includes {header} of module {target}, '
                                f'which module {module} does not declare')

    # Cycles among the declared dependencies (depth-first search).
    state = {}

    def visit(name, path):
        state[name] = 'open'
        for dep in sorted(modules.get(name, ())):
            if state.get(dep) == 'open':
                cycle = path[path.index(dep):] + [dep]
                problems.append('dependency cycle: ' + ' -> '.join(cycle))
            elif dep in modules and dep not in state:
                visit(dep, path + [dep])
        state[name] = 'done'

    for name in sorted(modules):
        if name not in state:
            visit(name, [name])

    for problem in problems:
        print('layer check:', problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
