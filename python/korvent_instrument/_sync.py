"""The blocking client: one TCP connection to KORVENT's instrument port."""

from __future__ import annotations

import os
import socket
import threading
import time
from typing import Dict, List, Optional, Tuple, Union

from . import _protocol as protocol
from ._protocol import Event, Identity, InstrumentError, Operation, ProtocolError


class _LineSocket:
    """A socket read in lines and counted bytes, each read bounded in time."""

    def __init__(self, sock: socket.socket) -> None:
        self._sock = sock
        self._buffer = bytearray()

    def send(self, data: bytes, seconds: float) -> None:
        self._sock.settimeout(seconds)
        self._sock.sendall(data)

    def read_line(self, seconds: float) -> str:
        deadline = time.monotonic() + seconds
        while True:
            end = self._buffer.find(b"\n")
            if end >= 0:
                raw = bytes(self._buffer[:end])
                del self._buffer[: end + 1]
                return protocol.decode_line(raw)
            if len(self._buffer) > protocol.MAX_LINE_BYTES:
                raise ProtocolError(f"an answer line longer than {protocol.MAX_LINE_BYTES} bytes")
            self._fill(deadline)

    def read_bytes(self, count: int, seconds: float) -> bytes:
        deadline = time.monotonic() + seconds
        while len(self._buffer) < count:
            self._fill(deadline)
        data = bytes(self._buffer[:count])
        del self._buffer[:count]
        return data

    def _fill(self, deadline: float) -> None:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise socket.timeout()
        self._sock.settimeout(remaining)
        chunk = self._sock.recv(65536)
        if not chunk:
            raise ConnectionError("KORVENT closed the connection")
        self._buffer += chunk

    def close(self) -> None:
        self._sock.close()


class Instrument:
    """A connection to KORVENT's instrument port (SCPI-style lines, TCP port 5025 by default).

    Every method waits for the program to carry the command out and then reads the connection's
    error queue: an entry raises :class:`InstrumentError` with its code and text, so a script
    that runs to its end did what it said. ``timeout`` bounds every wait for an answer, in
    seconds; ``wait_for`` and ``next_event`` wait their own time on top, and ``load``, ``start``
    and ``stop`` get 15 s more because the program waits for the control unit first.

    A timeout or a broken answer leaves the connection out of step: the instrument then refuses
    further commands until :meth:`reconnect`. Use it as a context manager to close it::

        with Instrument("lab-pc", stop_on_exit=True) as inst:
            inst.load("/home/lab/patterns/run.ksf")
            inst.start()
            ...  # generation is stopped when this block ends, also after an exception

    One ``Instrument`` may be shared by threads; each command runs as a whole.
    """

    def __init__(self, host: str, port: int = protocol.DEFAULT_PORT, timeout: float = 10.0,
                 stop_on_exit: bool = False) -> None:
        self.host = host
        self.port = port
        self.timeout = timeout
        self.stop_on_exit = stop_on_exit
        self._lock = threading.Lock()
        self._link: Optional[_LineSocket] = None
        self._out_of_step: Optional[str] = None
        self._connect()

    # ---- Connection ---------------------------------------------------------------------------

    def _connect(self) -> None:
        sock = socket.create_connection((self.host, self.port), timeout=self.timeout)
        # Commands and answers are short lines that wait for each other.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._link = _LineSocket(sock)
        self._out_of_step = None

    def reconnect(self) -> None:
        """Closes the connection and opens a new one (with an empty error queue)."""
        with self._lock:
            self._close_link()
            self._connect()

    def close(self) -> None:
        """Closes the connection; generation goes on unless stopped."""
        with self._lock:
            self._close_link()

    def _close_link(self) -> None:
        if self._link is not None:
            self._link.close()
            self._link = None

    def __enter__(self) -> "Instrument":
        return self

    def __exit__(self, exc_type, exc, traceback) -> None:
        try:
            if self.stop_on_exit:
                self._stop_on_leaving()
        finally:
            self.close()

    def _stop_on_leaving(self) -> None:
        # The body may have left the connection closed or out of step (a timeout, Ctrl-C in a
        # wait): the stop must still reach the program, so it goes over a fresh connection.
        if self._link is None or self._out_of_step is not None:
            self.reconnect()
        self.stop()

    # ---- Running exchanges --------------------------------------------------------------------

    def _perform(self, operation: Operation):
        with self._lock:
            if self._link is None:
                raise ConnectionError("the instrument is closed")
            if self._out_of_step is not None:
                raise ConnectionError(f"the connection is out of step since {self._out_of_step}; "
                                      "reconnect() first")
            seconds = self.timeout + operation.extra_seconds
            try:
                return self._drive(operation.exchange, seconds)
            except InstrumentError:
                raise
            except socket.timeout:
                self._out_of_step = f"{operation.what} timed out"
                raise TimeoutError(f"no answer to {operation.what} within {seconds:g} s") from None
            except BaseException as failure:
                self._out_of_step = f"{operation.what} failed ({failure!r})"
                raise

    def _drive(self, exchange, seconds: float):
        link = self._link
        reply = None
        try:
            while True:
                request = exchange.send(reply)
                if isinstance(request, protocol.Send):
                    link.send(request.data, seconds)
                    reply = None
                elif isinstance(request, protocol.ReadBytes):
                    reply = link.read_bytes(request.count, seconds)
                else:
                    reply = link.read_line(seconds)
        except StopIteration as finished:
            return finished.value

    # ---- Low level ----------------------------------------------------------------------------

    def write(self, command: str, check: bool = True) -> None:
        """Sends a command that answers nothing (its header has no '?').

        With ``check`` it waits until the command was carried out and raises
        :class:`InstrumentError` for an error it caused; without, it only sends the line and
        its errors stay in the queue for :meth:`errors` or the next checked command.
        """
        self._perform(protocol.write(command, check))

    def query(self, command: str, check: bool = True) -> str:
        """Sends a query (its header ends with '?') and returns its answer line.

        With ``check`` an error raises :class:`InstrumentError` at once, even though a failed
        query answers nothing; without, a failed query waits for the timeout.
        """
        return self._perform(protocol.query(command, check))

    # ---- Commands -----------------------------------------------------------------------------

    def idn(self) -> Identity:
        """Who answers: ``Identity(manufacturer, model, unit_id, version)``."""
        return self._perform(protocol.identity())

    def state(self) -> str:
        """What the run is doing: one of ``STATES`` ("CHANGE", "SET", "RUN", ...)."""
        return self._perform(protocol.state())

    def cooling_seconds(self) -> int:
        """Whole seconds of laser cooling left, 0 when none."""
        return self._perform(protocol.cooling_seconds())

    def load(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Loads a settings file (.ksf) and sets it up, as File ▸ Open and Set do.

        ``path`` is a path on the computer that runs KORVENT (ASCII only); give it in full, as a
        relative one is taken from KORVENT's working folder. Remote mode must be on. A file the
        safety checks refuse raises :class:`InstrumentError` with a positive code.
        """
        self._perform(protocol.load(path))

    def start(self) -> None:
        """Starts generation; returns once the control unit has started. Remote mode only."""
        self._perform(protocol.unit_action("STAR"))

    def stop(self) -> None:
        """Stops generation; returns once the control unit has stopped."""
        self._perform(protocol.unit_action("STOP"))

    def wait_for(self, state: str, timeout: float) -> bool:
        """Waits until :meth:`state` would answer ``state``: True as soon as it does, False
        when ``timeout`` seconds (at most 3600) passed first."""
        return self._perform(protocol.wait_for(state, timeout))

    def next_event(self, timeout: float) -> Optional[Event]:
        """The next event since this connection opened, waiting up to ``timeout`` seconds
        (at most 3600) for one: ``Event(n, kind, detail)``, or None when none came."""
        return self._perform(protocol.next_event(timeout))

    def settings(self) -> str:
        """The current settings as the text of a settings file (XML)."""
        return protocol.decode_settings(self.settings_bytes())

    def settings_bytes(self) -> bytes:
        """The current settings file exactly as the program sends it, e.g. to archive it."""
        return self._perform(protocol.settings_bytes())

    def settings_revision(self) -> int:
        """A number that grows with every change of the set-up."""
        return self._perform(protocol.settings_revision())

    def settings_hash(self) -> Optional[str]:
        """SHA-256 (64 hex digits) of the signal buffer the unit was last given, None before."""
        return self._perform(protocol.settings_hash())

    def channel_limits(self, channel: int) -> Dict[str, str]:
        """The configured limits of a channel (numbered from 1), by name."""
        return self._perform(protocol.channel_limits(channel))

    def errors(self) -> List[Tuple[int, str]]:
        """Empties this connection's error queue: its entries as ``(code, text)``, oldest first."""
        return self._perform(protocol.errors())

    def clear_errors(self) -> None:
        """Empties the error queue without reading it (``*CLS``)."""
        self._perform(protocol.clear_errors())
