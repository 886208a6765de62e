"""korvent_instrument against the real KORVENT on the simulated control unit."""

import asyncio
import hashlib
import os
import xml.etree.ElementTree as ET

import pytest

from korvent_instrument import AsyncInstrument, InstrumentError
from korvent_program import HOST

AFTER_A_STOP = ("SET", "COOLING")


def pattern_text(settings_xml: str) -> str:
    """The pattern table of a settings file, whitespace made uniform."""
    return " ".join(ET.fromstring(settings_xml).find("PulsePattern").text.split())


def test_identity_and_idle_state(instrument):
    identity = instrument.idn()
    assert (identity.manufacturer, identity.model, identity.unit_id) == ("KORVENT", "KORVENT", 1)
    assert identity.version
    if "KORVENT_VERSION" in os.environ:  # set by the test command's registration
        assert identity.version == os.environ["KORVENT_VERSION"]
    assert instrument.state() in ("SET", "CHANGE")
    assert instrument.cooling_seconds() == 0


def test_channel_limits_are_the_installations(korvent, instrument):
    limits = instrument.channel_limits(2)
    assert "dc" in limits
    for name, value in limits.items():
        configured = korvent.ctl("config", "get", f"chn2_{name}", "--config", str(korvent.config))
        assert float(value) == float(configured.stdout), name


def test_a_loaded_file_is_set_up_run_and_stopped(korvent, instrument):
    revision = instrument.settings_revision()
    instrument.load(korvent.good_file)
    assert instrument.state() == "SET"
    assert instrument.settings_revision() > revision
    expected_hash = hashlib.sha256(korvent.buffer_of(korvent.good_file)).hexdigest()
    assert instrument.settings_hash() == expected_hash

    instrument.start()
    assert instrument.wait_for("RUN", 10)
    settings = instrument.settings()
    assert ET.fromstring(settings).tag == "KorventSettings"
    assert pattern_text(settings) == pattern_text(korvent.good_file.read_text("latin-1"))

    instrument.stop()
    assert instrument.state() in AFTER_A_STOP
    assert instrument.errors() == []


def test_a_file_the_safety_checks_refuse_is_neither_set_up_nor_started(korvent, instrument):
    with pytest.raises(InstrumentError) as refusal:
        instrument.load(korvent.refused_file)
    assert refusal.value.code > 0, refusal.value
    # The operator's message, naming the laser, as the dry run of Set words it.
    assert korvent.check(korvent.refused_file)["message"] in refusal.value.text
    with pytest.raises(InstrumentError) as start:
        instrument.start()
    assert start.value.code == -221, start.value
    assert instrument.state() != "RUN"


# Each failing command answers nothing and leaves one entry; the connection stays usable.
@pytest.mark.parametrize("command, code", [
    ('LOAD "{missing}"', -256),
    ("NOSUCH:HEADER", -113),
    ("NOSUCH:HEADER?", -113),
    ("STATe? RUN", -108),
    ("WAIT? RUN", -109),
    ("WAIT? RUN,3601", -222),
])
def test_a_failing_command_raises_its_error_and_the_connection_goes_on(korvent, instrument,
                                                                       command, code):
    command = command.format(missing=korvent.missing_file)
    send = instrument.query if command.split()[0].endswith("?") else instrument.write
    with pytest.raises(InstrumentError) as failure:
        send(command)
    assert failure.value.code == code, failure.value
    assert failure.value.others == []
    assert instrument.state() in ("SET", "CHANGE")


def test_the_error_queue_is_read_oldest_first_and_cleared(instrument):
    instrument.write("NOSUCH:HEADER", check=False)
    instrument.write("LOAD", check=False)
    assert [code for code, _ in instrument.errors()] == [-113, -109]
    assert instrument.errors() == []
    for _ in range(20):
        instrument.write("NOSUCH:HEADER", check=False)
    overflowing = instrument.errors()
    assert overflowing[-1] == (-350, "Queue overflow")
    assert {code for code, _ in overflowing[:-1]} == {-113}
    assert len(overflowing) == 16
    instrument.write("NOSUCH:HEADER", check=False)
    instrument.clear_errors()
    assert instrument.errors() == []


def next_run_event(connection):
    """The STATE event of the start, after whatever the connection saw before it."""
    for _ in range(50):
        event = connection.next_event(10)
        assert event is not None, "no event within 10 s"
        if (event.kind, event.detail) == ("STATE", "RUN"):
            return event
    pytest.fail("no STATE event for RUN among 50 events")


def test_a_start_is_reported_as_a_state_event_to_every_connection(korvent, instrument):
    instrument.load(korvent.good_file)
    with korvent.instrument() as watcher:
        instrument.start()
        seen_here, seen_there = next_run_event(instrument), next_run_event(watcher)
    assert seen_here == seen_there
    instrument.stop()


def test_a_link_lost_during_a_run_is_an_event_and_a_start_then_fails(korvent, instrument):
    instrument.load(korvent.good_file)
    instrument.start()
    korvent.unit.unplug()
    lost = None
    while lost is None or lost.kind != "LINK_LOST":
        lost = instrument.next_event(20)
        assert lost is not None, "no LINK_LOST event within 20 s"
    assert instrument.state() == "UNKNOWN"
    with pytest.raises(InstrumentError) as start:
        instrument.start()
    assert start.value.code == -240, start.value


def raise_in_the_body(inst):
    raise RuntimeError("the experiment failed")


def time_out_in_the_body(inst):
    inst.query("NOSUCH:HEADER?", check=False)  # answers nothing: times out


@pytest.mark.parametrize("body, failure", [(raise_in_the_body, RuntimeError),
                                           (time_out_in_the_body, TimeoutError)])
def test_leaving_the_block_stops_the_run_after_a_failure(korvent, body, failure):
    with pytest.raises(failure):
        with korvent.instrument(timeout=2, stop_on_exit=True) as inst:
            inst.load(korvent.good_file)
            inst.start()
            assert inst.state() == "RUN"
            body(inst)
    with korvent.instrument() as inst:
        assert inst.state() in AFTER_A_STOP


def test_a_wait_longer_than_the_timeout_ends_with_its_answer(korvent):
    with korvent.instrument(timeout=1) as inst:
        assert inst.wait_for("STOPPING", 2) is False
        assert inst.state() in ("SET", "CHANGE")


def test_the_asyncio_client_starts_and_stops(korvent):
    async def run():
        async with await AsyncInstrument.connect(HOST, korvent.instrument_port) as inst:
            await inst.load(korvent.good_file)
            await inst.start()
            assert await inst.wait_for("RUN", 10)
            # Two tasks on one connection: each command's lines stay together.
            running, identity = await asyncio.gather(inst.state(), inst.idn())
            await inst.stop()
            return running, identity.manufacturer, await inst.state(), await inst.errors()

    running, manufacturer, stopped, errors = asyncio.run(run())
    assert (running, manufacturer, errors) == ("RUN", "KORVENT", [])
    assert stopped in AFTER_A_STOP


def test_a_path_with_spaces_and_quotes_loads(korvent, instrument):
    odd = korvent.dir / 'run "B", take 2.ksf'
    odd.write_bytes(korvent.good_file.read_bytes())
    revision = instrument.settings_revision()
    instrument.load(odd)
    assert instrument.settings_revision() > revision
    assert instrument.state() == "SET"
