"""Client of KORVENT's instrument port, for lab scripts.

KORVENT, the operator program of the pulsed-laser illumination unit, answers SCPI-style text
lines on its instrument port (TCP, 5025 by default) when the installation enables it. This
module speaks that protocol with nothing but Python's standard library::

    from korvent_instrument import Instrument, InstrumentError

    with Instrument("lab-pc", stop_on_exit=True) as inst:
        print(inst.idn())
        inst.load("/home/lab/patterns/run.ksf")  # a path on the computer that runs KORVENT
        inst.start()
        if not inst.wait_for("RUN", timeout=10):
            raise RuntimeError("the unit did not start")
        ...

Every command waits until the program has carried it out and raises :class:`InstrumentError`
when the program refused it (the code and text of its error queue). :class:`AsyncInstrument`
offers the same for asyncio. The protocol and its error numbers are described in KORVENT's
docs/instrument.md; this client's use in docs/instrument-python.md.
"""

from ._async import AsyncInstrument
from ._protocol import (DEFAULT_PORT, EVENT_KINDS, MAX_WAIT_SECONDS, STATES, Event, Identity,
                        InstrumentError, ProtocolError)
from ._sync import Instrument

__all__ = [
    "AsyncInstrument",
    "DEFAULT_PORT",
    "EVENT_KINDS",
    "Event",
    "Identity",
    "Instrument",
    "InstrumentError",
    "MAX_WAIT_SECONDS",
    "ProtocolError",
    "STATES",
]
