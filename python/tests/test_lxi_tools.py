"""lxi-tools' command line asks KORVENT's instrument port as it would any LXI instrument."""

import shutil
import subprocess

import pytest

from korvent_program import HOST

LXI = shutil.which("lxi")
pytestmark = pytest.mark.skipif(LXI is None, reason="Debian's lxi-tools is not installed")


def test_lxi_tools_reads_the_identity(korvent):
    with korvent.instrument() as inst:
        identity = inst.query("*IDN?")
    run = subprocess.run([LXI, "scpi", "--address", HOST, "--port", str(korvent.instrument_port),
                          "--raw", "--timeout", "10", "*IDN?"],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip() == identity
