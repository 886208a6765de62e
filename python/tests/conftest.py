"""Fixtures of the client's tests: the real KORVENT (see korvent_program.py)."""

from pathlib import Path
from typing import Iterator

import pytest

from korvent_instrument import Instrument
from korvent_program import KorventProgram


@pytest.fixture
def korvent(tmp_path: Path) -> Iterator[KorventProgram]:
    """A running KORVENT on the simulated unit, remote mode on, instrument port open."""
    program = KorventProgram(tmp_path)
    try:
        program.start()
        yield program
    finally:
        program.close()


@pytest.fixture
def instrument(korvent: KorventProgram) -> Iterator[Instrument]:
    with korvent.instrument() as connection:
        yield connection


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed test shows what KORVENT wrote to its message window."""
    outcome = yield
    report = outcome.get_result()
    program = getattr(item, "funcargs", {}).get("korvent")
    if report.failed and isinstance(program, KorventProgram):
        report.sections.append(("KORVENT", program.diagnostics()))
