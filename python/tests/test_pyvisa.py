"""PyVISA with its pure-Python backend drives KORVENT's instrument port as it would any LXI
instrument's raw socket, knowing nothing of KORVENT."""

import pytest

from korvent_program import HOST

pyvisa = pytest.importorskip("pyvisa", reason="Debian's python3-pyvisa-py is not installed")
pytest.importorskip("pyvisa_py", reason="Debian's python3-pyvisa-py is not installed")


def test_pyvisa_loads_runs_reads_the_settings_and_stops(korvent):
    manager = pyvisa.ResourceManager("@py")
    resource = manager.open_resource(f"TCPIP0::{HOST}::{korvent.instrument_port}::SOCKET",
                                     read_termination="\n", write_termination="\n",
                                     timeout=30000)
    try:
        resource.write(f'LOAD "{korvent.good_file}"')
        assert resource.query("*OPC?") == "1"
        resource.write("STARt")
        assert resource.query("*OPC?") == "1"
        assert resource.query("WAIT? RUN,10") == "1"

        # The block holds line breaks: read it by its header, not up to a terminator.
        resource.write("SETTings?")
        assert resource.read_bytes(1) == b"#"
        digits = int(resource.read_bytes(1))
        length = int(resource.read_bytes(digits))
        block = resource.read_bytes(length)
        assert resource.read_bytes(1) == b"\n"
        assert block.startswith(b"<?xml") and block.rstrip().endswith(b"</KorventSettings>")

        resource.write("STOP")
        assert resource.query("*OPC?") == "1"
        assert resource.query("STATe?") in ("SET", "COOLING")
        resource.write(f'LOAD "{korvent.missing_file}"')
        assert resource.query("SYST:ERR?").startswith("-256,")
        assert resource.query("SYST:ERR?") == '0,"No error"'
    finally:
        resource.close()
        manager.close()
