"""Fixtures of the end-to-end tests: the program, source trees, the kernel.

Run from the repository root:
    QUORVEL_BIN=/path/to/quorvel /usr/bin/python3 -m pytest tests/e2e -q

Kernel checks (through ../shared/tools/kmount) are skipped with a note at
the end of the run when kmount or its setup is missing; with CI=true they
fail instead.
"""

from __future__ import annotations

import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
# pycdlib unpacked by scripts/deps.sh (its package is not installed: it would
# bring an image-authoring program along).
_unpacked_pycdlib = Path(__file__).resolve().parents[2] / ".deps/pycdlib"
if _unpacked_pycdlib.is_dir():
    sys.path.append(str(_unpacked_pycdlib))

import readers  # noqa: E402
from fixtures import write_tree  # noqa: E402

# {test id: why the check could not run}, gathered from the test reports.
_kernel_skips: dict[str, str] = {}
_qboot_skips: dict[str, str] = {}
_krun_skips: dict[str, str] = {}


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "kernel: needs the Linux kernel reader (kmount); skipped "
        "with a note when it is absent, failed when CI=true")
    config.addinivalue_line(
        "markers", "qboot: boots images in qemu (../shared/tools/qboot); skipped "
        "with a note when it is absent, failed when CI=true")
    config.addinivalue_line(
        "markers", "krun: runs a static quorvel inside the kernel with SCSI CD-ROM drives "
        "(../shared/tools/kmount/krun); skipped with a note when it is absent, failed when CI=true")


def _krun_problem() -> str | None:
    import test_drive
    if not os.access(test_drive.krun_path(), os.X_OK):
        return f"krun not found at {test_drive.krun_path()}"
    if not readers.kmount_cache().joinpath("stamp").exists():
        return "krun is not set up (run kmount's setup)"
    if not os.access(test_drive.static_quorvel(), os.X_OK):
        return (f"no statically linked quorvel at {test_drive.static_quorvel()} "
                "(the build makes build/quorvel-static, or set QUORVEL_STATIC_BIN)")
    return None


def _in_ci() -> bool:
    return os.environ.get("CI", "").lower() in ("true", "1", "yes")


# A check that is not run is noted on the item; the note travels with the
# test report, so the main process gathers it also when pytest-xdist runs the
# tests in worker processes (where this hook runs, but no summary is shown).
NOT_RUN = {"kernel": "kernel reader not run", "qboot": "boot check not run", "krun": "drive check not run"}


def _not_run(item, kind: str, problem: str) -> None:
    item.user_properties.append((NOT_RUN[kind], problem))


def pytest_runtest_setup(item):
    if item.get_closest_marker("krun") is not None:
        problem = _krun_problem()
        if problem is not None:
            if _in_ci():
                pytest.fail(f"krun required in CI: {problem}", pytrace=False)
            _not_run(item, "krun", problem)
            pytest.skip(f"DRIVE CHECK NOT RUN: {problem}")
    if item.get_closest_marker("qboot") is not None:
        problem = readers.qboot_problem()
        if problem is not None:
            if _in_ci():
                pytest.fail(f"qboot required in CI: {problem}", pytrace=False)
            _not_run(item, "qboot", problem)
            pytest.skip(f"BOOT CHECK NOT RUN: {problem}")
    if item.get_closest_marker("kernel") is None:
        return
    problem = readers.kmount_problem()
    if problem is None:
        return
    if _in_ci():
        pytest.fail(f"kernel reader required in CI: {problem}", pytrace=False)
    _not_run(item, "kernel", problem)
    pytest.skip(f"KERNEL CHECK NOT RUN: {problem}")


def pytest_runtest_logreport(report):
    """Gathers the notes of the setup reports (in the process that prints the summary)."""
    if report.when != "setup":
        return
    for name, problem in report.user_properties:
        if name == NOT_RUN["kernel"]:
            _kernel_skips[report.nodeid] = problem
        elif name == NOT_RUN["qboot"]:
            _qboot_skips[report.nodeid] = problem
        elif name == NOT_RUN["krun"]:
            _krun_skips[report.nodeid] = problem


def pytest_terminal_summary(terminalreporter):
    if _krun_skips:
        terminalreporter.write_sep(
            "!", f"{len(_krun_skips)} drive check(s) NOT RUN: {next(iter(_krun_skips.values()))}", red=True, bold=True)
        for nodeid in _krun_skips:
            terminalreporter.write_line(f"  not run against a drive: {nodeid}")
    if _qboot_skips:
        terminalreporter.write_sep(
            "!", f"{len(_qboot_skips)} boot check(s) NOT RUN: {next(iter(_qboot_skips.values()))}",
            red=True, bold=True)
        for nodeid in _qboot_skips:
            terminalreporter.write_line(f"  not booted: {nodeid}")
    if _kernel_skips:
        terminalreporter.write_sep(
            "!", f"{len(_kernel_skips)} kernel check(s) NOT RUN: {next(iter(_kernel_skips.values()))}",
            red=True, bold=True)
        for nodeid in _kernel_skips:
            terminalreporter.write_line(f"  not checked by the kernel: {nodeid}")


@pytest.fixture(scope="session")
def quorvel() -> Path:
    """Path of the program under test (QUORVEL_BIN, else <repo>/build/quorvel)."""
    path = Path(os.environ.get("QUORVEL_BIN", readers.REPO / "build" / "quorvel"))
    if not (path.is_file() and os.access(path, os.X_OK)):
        pytest.fail(f"quorvel binary not found at {path}: build it and/or set QUORVEL_BIN",
                    pytrace=False)
    return path.resolve()


@pytest.fixture
def make_tree(tmp_path):
    """make_tree(spec, name="src") writes a source tree under tmp_path."""
    def make(spec: dict, name: str = "src") -> Path:
        return write_tree(tmp_path / name, spec)
    return make
