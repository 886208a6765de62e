"""The asyncio client: the same commands as :class:`Instrument`, awaited."""

from __future__ import annotations

import asyncio
import os
import socket
from typing import Dict, List, Optional, Tuple, Union

from . import _protocol as protocol
from ._protocol import Event, Identity, InstrumentError, Operation, ProtocolError


class _LineStream:
    """An asyncio stream read in lines and counted bytes, each read bounded in time."""

    def __init__(self, reader: asyncio.StreamReader, writer: asyncio.StreamWriter) -> None:
        self._reader = reader
        self._writer = writer

    async def send(self, data: bytes, seconds: float) -> None:
        self._writer.write(data)
        await asyncio.wait_for(self._writer.drain(), seconds)

    async def read_line(self, seconds: float) -> str:
        try:
            raw = await asyncio.wait_for(self._reader.readuntil(b"\n"), seconds)
        except asyncio.LimitOverrunError:
            raise ProtocolError(
                f"an answer line longer than {protocol.MAX_LINE_BYTES} bytes") from None
        except asyncio.IncompleteReadError:
            raise ConnectionError("KORVENT closed the connection") from None
        return protocol.decode_line(raw[:-1])

    async def read_bytes(self, count: int, seconds: float) -> bytes:
        try:
            return await asyncio.wait_for(self._reader.readexactly(count), seconds)
        except asyncio.IncompleteReadError:
            raise ConnectionError("KORVENT closed the connection") from None

    async def close(self) -> None:
        self._writer.close()
        try:
            await self._writer.wait_closed()
        except (ConnectionError, OSError):
            pass  # closed by the other side already: nothing left to release


class AsyncInstrument:
    """A connection to KORVENT's instrument port for asyncio programs.

    It behaves as :class:`Instrument`, with every command a coroutine::

        async with await AsyncInstrument.connect("lab-pc", stop_on_exit=True) as inst:
            await inst.load("/home/lab/patterns/run.ksf")
            await inst.start()
            event = await inst.next_event(60)

    ``async with AsyncInstrument(...)`` also connects on entering. Tasks may share one
    instrument; each command runs as a whole.
    """

    def __init__(self, host: str, port: int = protocol.DEFAULT_PORT, timeout: float = 10.0,
                 stop_on_exit: bool = False) -> None:
        self.host = host
        self.port = port
        self.timeout = timeout
        self.stop_on_exit = stop_on_exit
        self._lock: Optional[asyncio.Lock] = None
        self._link: Optional[_LineStream] = None
        self._out_of_step: Optional[str] = None

    @classmethod
    async def connect(cls, host: str, port: int = protocol.DEFAULT_PORT, timeout: float = 10.0,
                      stop_on_exit: bool = False) -> "AsyncInstrument":
        """Opens a connection and returns the instrument."""
        instrument = cls(host, port, timeout, stop_on_exit)
        await instrument.open()
        return instrument

    # ---- Connection ---------------------------------------------------------------------------

    async def open(self) -> None:
        """Opens the connection (again, after :meth:`close`): a fresh error queue."""
        if self._lock is None:
            self._lock = asyncio.Lock()
        async with self._lock:
            await self._close_link()
            reader, writer = await asyncio.wait_for(
                asyncio.open_connection(self.host, self.port, limit=protocol.MAX_LINE_BYTES),
                self.timeout)
            sock = writer.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self._link = _LineStream(reader, writer)
            self._out_of_step = None

    async def reconnect(self) -> None:
        """Closes the connection and opens a new one."""
        await self.open()

    async def close(self) -> None:
        """Closes the connection; generation goes on unless stopped."""
        if self._lock is None:
            return
        async with self._lock:
            await self._close_link()

    async def _close_link(self) -> None:
        if self._link is not None:
            link, self._link = self._link, None
            await link.close()

    async def __aenter__(self) -> "AsyncInstrument":
        if self._link is None:
            await self.open()
        return self

    async def __aexit__(self, exc_type, exc, traceback) -> None:
        try:
            if self.stop_on_exit:
                # A cancelled or timed-out body leaves the connection out of step; the stop
                # still has to reach the program.
                if self._link is None or self._out_of_step is not None:
                    await self.reconnect()
                await self.stop()
        finally:
            await self.close()

    # ---- Running exchanges --------------------------------------------------------------------

    async def _perform(self, operation: Operation):
        if self._lock is None:
            raise ConnectionError("the instrument is not connected: await open() first")
        async with self._lock:
            if self._link is None:
                raise ConnectionError("the instrument is closed")
            if self._out_of_step is not None:
                raise ConnectionError(f"the connection is out of step since {self._out_of_step}; "
                                      "reconnect() first")
            seconds = self.timeout + operation.extra_seconds
            try:
                return await self._drive(operation.exchange, seconds)
            except InstrumentError:
                raise
            except asyncio.TimeoutError:
                self._out_of_step = f"{operation.what} timed out"
                raise TimeoutError(f"no answer to {operation.what} within {seconds:g} s") from None
            except BaseException as failure:
                self._out_of_step = f"{operation.what} failed ({failure!r})"
                raise

    async def _drive(self, exchange, seconds: float):
        link = self._link
        reply = None
        try:
            while True:
                request = exchange.send(reply)
                if isinstance(request, protocol.Send):
                    await link.send(request.data, seconds)
                    reply = None
                elif isinstance(request, protocol.ReadBytes):
                    reply = await link.read_bytes(request.count, seconds)
                else:
                    reply = await link.read_line(seconds)
        except StopIteration as finished:
            return finished.value

    # ---- Low level ----------------------------------------------------------------------------

    async def write(self, command: str, check: bool = True) -> None:
        """Sends a command that answers nothing; see :meth:`Instrument.write`."""
        await self._perform(protocol.write(command, check))

    async def query(self, command: str, check: bool = True) -> str:
        """Sends a query and returns its answer line; see :meth:`Instrument.query`."""
        return await self._perform(protocol.query(command, check))

    # ---- Commands -----------------------------------------------------------------------------

    async def idn(self) -> Identity:
        """Who answers: ``Identity(manufacturer, model, unit_id, version)``."""
        return await self._perform(protocol.identity())

    async def state(self) -> str:
        """What the run is doing: one of ``STATES``."""
        return await self._perform(protocol.state())

    async def cooling_seconds(self) -> int:
        """Whole seconds of laser cooling left, 0 when none."""
        return await self._perform(protocol.cooling_seconds())

    async def load(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Loads a settings file on KORVENT's computer and sets it up; see
        :meth:`Instrument.load`."""
        await self._perform(protocol.load(path))

    async def start(self) -> None:
        """Starts generation; returns once the control unit has started. Remote mode only."""
        await self._perform(protocol.unit_action("STAR"))

    async def stop(self) -> None:
        """Stops generation; returns once the control unit has stopped."""
        await self._perform(protocol.unit_action("STOP"))

    async def wait_for(self, state: str, timeout: float) -> bool:
        """True as soon as the run is in ``state``, False after ``timeout`` seconds."""
        return await self._perform(protocol.wait_for(state, timeout))

    async def next_event(self, timeout: float) -> Optional[Event]:
        """The next event, or None when none came within ``timeout`` seconds."""
        return await self._perform(protocol.next_event(timeout))

    async def settings(self) -> str:
        """The current settings as the text of a settings file (XML)."""
        return protocol.decode_settings(await self.settings_bytes())

    async def settings_bytes(self) -> bytes:
        """The current settings file exactly as the program sends it."""
        return await self._perform(protocol.settings_bytes())

    async def settings_revision(self) -> int:
        """A number that grows with every change of the set-up."""
        return await self._perform(protocol.settings_revision())

    async def settings_hash(self) -> Optional[str]:
        """SHA-256 of the signal buffer the unit was last given, None before any."""
        return await self._perform(protocol.settings_hash())

    async def channel_limits(self, channel: int) -> Dict[str, str]:
        """The configured limits of a channel (numbered from 1), by name."""
        return await self._perform(protocol.channel_limits(channel))

    async def errors(self) -> List[Tuple[int, str]]:
        """Empties this connection's error queue: its entries, oldest first."""
        return await self._perform(protocol.errors())

    async def clear_errors(self) -> None:
        """Empties the error queue without reading it (``*CLS``)."""
        await self._perform(protocol.clear_errors())
