"""The instrument port's lines without sockets: commands, strict reading of the answers, and the
exchanges both clients run, so the blocking and the asyncio client cannot drift apart.

An exchange is a generator. It yields what it needs (``Send``, ``READ_LINE``, ``ReadBytes``),
the client does it and sends the result back in (nothing for ``Send``, the line without its
terminator as ``str`` for ``READ_LINE``, the bytes for ``ReadBytes``); the generator's return
value is the operation's result.
"""

from __future__ import annotations

import codecs
import math
import os
import re
from typing import Callable, Dict, Generator, List, NamedTuple, Optional, Tuple, TypeVar, Union

DEFAULT_PORT = 5025

#: What ``state()`` answers and ``wait_for()`` accepts.
STATES = ("CHANGE", "SET", "RUN", "COOLING", "STOPPING", "UNKNOWN")

#: The kinds of event ``next_event()`` reports today.
EVENT_KINDS = ("STATE", "SETTINGS", "COOLED", "REFUSED", "LINK_LOST", "LINK_FOUND")

#: The longest wait the program takes in one ``WAIT?`` or ``EVENt?``.
MAX_WAIT_SECONDS = 3600

# The program answers a LOAD, START or STOP only once the unit has done it, and it gives the unit
# up to 10 s to confirm a stop before it reports a hardware error. A client that gave up sooner
# would miss that report and lose step with the connection.
UNIT_ACTION_ALLOWANCE = 15.0

# No answer of the protocol comes near this; a longer line means we are not talking to it.
MAX_LINE_BYTES = 64 * 1024
MAX_BLOCK_BYTES = 16 * 1024 * 1024

# The queue holds 16 entries plus its overflow mark; anything beyond is not a queue draining.
MAX_QUEUE_READS = 64


class InstrumentError(Exception):
    """The program refused a command or could not carry it out.

    ``code`` and ``text`` are the oldest entry of the connection's error queue after the command
    (negative codes are the standard's, positive ones a refusal by the laser safety checks), and
    ``others`` the entries that followed it, oldest first, as ``(code, text)`` pairs.
    """

    def __init__(self, code: int, text: str, others: Tuple[Tuple[int, str], ...] = ()) -> None:
        super().__init__(code, text, tuple(others))
        self.code = code
        self.text = text
        self.others = list(others)

    def __str__(self) -> str:
        message = f'{self.code},"{self.text}"'
        if self.others:
            message += " (then " + "; ".join(f'{c},"{t}"' for c, t in self.others) + ")"
        return message


class ProtocolError(Exception):
    """The program answered something the instrument port's protocol does not allow.

    The connection can no longer be trusted to pair answers with commands: open a new one.
    """


class Event(NamedTuple):
    """One entry of the program's event stream: ``n`` counts up per program run, ``kind`` is one
    of ``EVENT_KINDS`` and ``detail`` says more (for ``STATE``, the new state)."""

    n: int
    kind: str
    detail: str


class Identity(NamedTuple):
    """The ``*IDN?`` answer: maker, model, the control unit's id (0 without a unit) and the
    program's version."""

    manufacturer: str
    model: str
    unit_id: int
    version: str


class Send(NamedTuple):
    data: bytes


class ReadBytes(NamedTuple):
    count: int


READ_LINE = "read one line"

Request = Union[Send, ReadBytes, str]
T = TypeVar("T")
Exchange = Generator[Request, Union[None, str, bytes], T]


class Operation(NamedTuple):
    """An exchange, how much longer than the client's timeout its reads may wait, and what it is
    (for messages)."""

    exchange: Exchange
    extra_seconds: float
    what: str


# ---- Commands -------------------------------------------------------------------------------


def command_text(command: str) -> str:
    """The command checked for one line of ASCII, which is all the port accepts."""
    if not isinstance(command, str):
        raise TypeError(f"a command is a str, not {type(command).__name__}")
    if "\n" in command or "\r" in command:
        raise ValueError(f"a command is one line: {command!r}")
    if not command.isascii():
        raise ValueError(f"the instrument port takes ASCII only: {command!r}")
    if not command.strip():
        raise ValueError("empty command")
    return command.strip()


def is_query(command: str) -> bool:
    """Whether the command's header ends with '?' (the program answers it with one line)."""
    return command.split(None, 1)[0].endswith("?")


_ERROR_QUERY = re.compile(r":?SYST(?:EM)?:ERR(?:OR)?(?::NEXT)?\?", re.IGNORECASE)


def is_error_query(command: str) -> bool:
    return _ERROR_QUERY.fullmatch(command.split(None, 1)[0]) is not None


def quoted(text: str) -> str:
    """``text`` as a quoted string parameter (a quote inside is doubled)."""
    return '"' + text.replace('"', '""') + '"'


def number_text(value: float) -> str:
    """A number of seconds as a parameter: no exponent, at most millisecond digits."""
    if value == int(value):
        return str(int(value))
    return f"{value:.3f}".rstrip("0").rstrip(".")


def seconds_parameter(seconds: float, what: str) -> float:
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
        raise TypeError(f"{what} is a number of seconds, not {type(seconds).__name__}")
    if not math.isfinite(seconds) or not 0 <= seconds <= MAX_WAIT_SECONDS:
        raise ValueError(f"{what} must be 0 .. {MAX_WAIT_SECONDS} s, not {seconds}")
    return float(seconds)


def state_word(state: str) -> str:
    word = str(state).upper()
    if word not in STATES:
        raise ValueError(f"unknown state {state!r}; one of {', '.join(STATES)}")
    return word


def path_parameter(path: Union[str, "os.PathLike[str]"]) -> str:
    text = os.fspath(path)
    if not isinstance(text, str):
        raise TypeError("give the path as str or a path object, not bytes")
    if not text or not text.isascii() or not text.isprintable():
        raise ValueError(f"the instrument port takes a path of printable ASCII only: {text!r}")
    return quoted(text)


# ---- Answers --------------------------------------------------------------------------------


def decode_line(raw: bytes) -> str:
    """One answer line without its LF (and a CR before it)."""
    if raw.endswith(b"\r"):
        raw = raw[:-1]
    try:
        return raw.decode("ascii")
    except UnicodeDecodeError:
        raise ProtocolError(f"answer is not ASCII: {raw[:80]!r}") from None


def _malformed(what: str, line: str) -> ProtocolError:
    shown = line if len(line) <= 120 else line[:120] + "..."
    return ProtocolError(f"malformed answer to {what}: {shown!r}")


def parse_quoted(text: str, what: str) -> str:
    """A string answer in double quotes, doubled quotes inside standing for one."""
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise _malformed(what, text)
    inner = text[1:-1]
    if re.fullmatch(r'(?:[^"]|"")*', inner) is None:
        raise _malformed(what, text)
    return inner.replace('""', '"')


def parse_count(line: str, what: str) -> int:
    """A whole number 0, 1, 2, ..."""
    if re.fullmatch(r"[0-9]+", line) is None:
        raise _malformed(what, line)
    return int(line)


def parse_flag(line: str, what: str) -> bool:
    if line not in ("0", "1"):
        raise _malformed(what, line)
    return line == "1"


def parse_state(line: str) -> str:
    if line not in STATES:
        raise _malformed("STATe?", line)
    return line


def parse_identity(line: str) -> Identity:
    fields = line.split(",")
    if len(fields) != 4 or not all(fields) or re.fullmatch(r"[0-9]+", fields[2]) is None:
        raise _malformed("*IDN?", line)
    return Identity(fields[0], fields[1], int(fields[2]), fields[3])


def parse_error_entry(line: str) -> Tuple[int, str]:
    """``<code>,"<text>"`` of the error queue."""
    match = re.fullmatch(r'([+-]?[0-9]+),(".*")', line)
    if match is None:
        raise _malformed("SYSTem:ERRor?", line)
    return int(match.group(1)), parse_quoted(match.group(2), "SYSTem:ERRor?")


def parse_event(line: str) -> Optional[Event]:
    """``<n>,<KIND>,"<detail>"``; ``0,NONE,""`` (no event in time) is None."""
    match = re.fullmatch(r'([0-9]+),([A-Z_]+),(".*")', line)
    if match is None:
        raise _malformed("EVENt?", line)
    n, kind = int(match.group(1)), match.group(2)
    detail = parse_quoted(match.group(3), "EVENt?")
    if (n == 0) != (kind == "NONE") or (kind == "NONE" and detail):
        raise _malformed("EVENt?", line)
    return None if kind == "NONE" else Event(n, kind, detail)


def parse_hash(line: str) -> Optional[str]:
    if line == "NONE":
        return None
    if re.fullmatch(r"[0-9a-fA-F]{64}", line) is None:
        raise _malformed("SETTings:HASH?", line)
    return line.lower()


def parse_limits(line: str, what: str) -> Dict[str, str]:
    """``name=value`` pairs separated by commas."""
    limits: Dict[str, str] = {}
    for pair in line.split(","):
        name, equals, value = pair.partition("=")
        if not equals or not name or name in limits or not value:
            raise _malformed(what, line)
        limits[name] = value
    return limits


def decode_settings(data: bytes) -> str:
    """The settings file as text, in the encoding its own XML declaration names."""
    for bom, encoding in ((codecs.BOM_UTF8, "utf-8-sig"), (codecs.BOM_UTF16_LE, "utf-16"),
                          (codecs.BOM_UTF16_BE, "utf-16")):
        if data.startswith(bom):
            break
    else:
        declared = re.match(rb"<\?xml[^>]*?encoding\s*=\s*[\"']([A-Za-z0-9._-]+)[\"']", data)
        encoding = declared.group(1).decode("ascii") if declared else "utf-8"
    try:
        return data.decode(encoding)
    except (LookupError, UnicodeDecodeError) as fault:
        raise ProtocolError(f"settings cannot be read as {encoding}: {fault}") from None


# ---- Exchanges ------------------------------------------------------------------------------


def _lines(*commands: str) -> Send:
    return Send("".join(c + "\n" for c in commands).encode("ascii"))


def raw_write(command: str) -> Exchange[None]:
    yield _lines(command)


def raw_query(command: str) -> Exchange[str]:
    yield _lines(command)
    return (yield READ_LINE)


def drain_errors() -> Exchange[List[Tuple[int, str]]]:
    entries: List[Tuple[int, str]] = []
    for _ in range(MAX_QUEUE_READS):
        yield _lines("SYST:ERR?")
        code, text = parse_error_entry((yield READ_LINE))
        if code == 0:
            return entries
        entries.append((code, text))
    raise ProtocolError(f"the error queue did not empty after {MAX_QUEUE_READS} reads")


def _raise_queued(entry_line: str) -> Exchange[None]:
    code, text = parse_error_entry(entry_line)
    if code != 0:
        others = yield from drain_errors()
        raise InstrumentError(code, text, tuple(others))


def _expect_opc(line: str) -> None:
    if line != "1":
        raise _malformed("*OPC?", line)


# Every checked command is followed by *OPC? and SYST:ERR? in the same write. An error answers
# no line, so a failed query leaves only *OPC?'s "1" and the queue's entry: the second line tells
# which happened ("1" can only be *OPC? after an answer; a queue entry always has a comma).
# One round trip in the good case, and a failed query costs no timeout.


def checked_write(command: str) -> Exchange[None]:
    yield _lines(command, "*OPC?", "SYST:ERR?")
    _expect_opc((yield READ_LINE))
    yield from _raise_queued((yield READ_LINE))


def checked_query(command: str) -> Exchange[str]:
    yield _lines(command, "*OPC?", "SYST:ERR?")
    first = yield READ_LINE
    second = yield READ_LINE
    if second == "1":
        answer: Optional[str] = first
        entry = yield READ_LINE
    else:
        _expect_opc(first)
        answer, entry = None, second
    yield from _raise_queued(entry)
    if answer is None:
        raise ProtocolError(f"{command} answered nothing and left no error")
    return answer


def checked_block_query(command: str) -> Exchange[bytes]:
    """A query answered by a definite-length block ``#<d><len><bytes>`` and LF."""
    yield _lines(command, "*OPC?", "SYST:ERR?")
    lead = yield ReadBytes(1)
    if lead != b"#":
        # No block: the query failed, so this is *OPC?'s line.
        _expect_opc(lead.decode("latin-1") + (yield READ_LINE))
        yield from _raise_queued((yield READ_LINE))
        raise ProtocolError(f"{command} answered nothing and left no error")
    digits = yield ReadBytes(1)
    if len(digits) != 1 or digits not in b"123456789":
        raise ProtocolError(f"{command}: block header '#{digits.decode('latin-1')}' is not "
                            "a definite length")
    length_text = yield ReadBytes(int(digits))
    if not length_text.isdigit():
        raise ProtocolError(f"{command}: block length {length_text!r} is not a number")
    length = int(length_text)
    if length > MAX_BLOCK_BYTES:
        raise ProtocolError(f"{command}: block of {length} bytes is beyond any settings file")
    block = yield ReadBytes(length)
    rest = yield READ_LINE
    if rest:
        raise ProtocolError(f"{command}: {rest[:80]!r} after the block's {length} bytes")
    _expect_opc((yield READ_LINE))
    yield from _raise_queued((yield READ_LINE))
    return block


def _parsed(exchange: Exchange[str], parse: Callable[[str], T]) -> Exchange[T]:
    return parse((yield from exchange))


# ---- Operations: one per client method ------------------------------------------------------


def write(command: str, check: bool) -> Operation:
    text = command_text(command)
    if is_query(text):
        raise ValueError(f"{text} is a query: use query()")
    exchange = checked_write(text) if check else raw_write(text)
    return Operation(exchange, 0.0, text)


def query(command: str, check: bool) -> Operation:
    text = command_text(command)
    if not is_query(text):
        raise ValueError(f"{text} is not a query (its header has no '?'): use write()")
    checked = check and not is_error_query(text)
    return Operation(checked_query(text) if checked else raw_query(text), 0.0, text)


def identity() -> Operation:
    return Operation(_parsed(checked_query("*IDN?"), parse_identity), 0.0, "*IDN?")


def state() -> Operation:
    return Operation(_parsed(checked_query("STAT?"), parse_state), 0.0, "STATe?")


def cooling_seconds() -> Operation:
    parse = lambda line: parse_count(line, "COOLing?")  # noqa: E731
    return Operation(_parsed(checked_query("COOL?"), parse), 0.0, "COOLing?")


def unit_action(command: str) -> Operation:
    return Operation(checked_write(command), UNIT_ACTION_ALLOWANCE, command)


def load(path: Union[str, "os.PathLike[str]"]) -> Operation:
    return unit_action("LOAD " + path_parameter(path))


def wait_for(state_name: str, seconds: float) -> Operation:
    line = f"WAIT? {state_word(state_name)},{number_text(seconds_parameter(seconds, 'timeout'))}"
    parse = lambda answer: parse_flag(answer, "WAIT?")  # noqa: E731
    return Operation(_parsed(checked_query(line), parse), float(seconds), line)


def next_event(seconds: float) -> Operation:
    line = f"EVEN? {number_text(seconds_parameter(seconds, 'timeout'))}"
    return Operation(_parsed(checked_query(line), parse_event), float(seconds), line)


def settings_revision() -> Operation:
    parse = lambda line: parse_count(line, "SETTings:REVision?")  # noqa: E731
    return Operation(_parsed(checked_query("SETT:REV?"), parse), 0.0, "SETTings:REVision?")


def settings_hash() -> Operation:
    return Operation(_parsed(checked_query("SETT:HASH?"), parse_hash), 0.0, "SETTings:HASH?")


def settings_bytes() -> Operation:
    return Operation(checked_block_query("SETT?"), 0.0, "SETTings?")


def channel_limits(channel: int) -> Operation:
    if isinstance(channel, bool) or not isinstance(channel, int) or channel < 1:
        raise ValueError(f"channels are numbered from 1, not {channel!r}")
    line = f"CHAN{channel}:LIM?"
    parse = lambda answer: parse_limits(answer, line)  # noqa: E731
    return Operation(_parsed(checked_query(line), parse), 0.0, line)


def errors() -> Operation:
    return Operation(drain_errors(), 0.0, "SYSTem:ERRor?")


def clear_errors() -> Operation:
    return Operation(checked_write("*CLS"), 0.0, "*CLS")
