"""Strict reading of answers: what the program must never send is refused, not guessed at."""

import pytest

from korvent_instrument import _protocol as protocol
from korvent_instrument import Event, ProtocolError


@pytest.mark.parametrize("parse, line", [
    (protocol.parse_error_entry, "-113,Undefined header"),
    (protocol.parse_error_entry, '-113,"a "quoted" word"'),
    (protocol.parse_error_entry, '-113,"Undefined header",'),
    (protocol.parse_event, "3,STATE"),
    (protocol.parse_event, '0,STATE,"RUN"'),
    (protocol.parse_event, '4,NONE,""'),
    (protocol.parse_identity, "KORVENT,KORVENT,one,5.1.6"),
    (protocol.parse_identity, "KORVENT,KORVENT,1"),
    (protocol.parse_state, "run"),
    (protocol.parse_hash, "0" * 63),
    (protocol.parse_limits, "max_dc=0.04,max_dc=0.05"),
])
def test_a_malformed_answer_is_refused(parse, line):
    with pytest.raises(ProtocolError):
        parse(line) if parse is not protocol.parse_limits else parse(line, "CHAN1:LIM?")


def test_quoted_text_keeps_its_doubled_quotes_as_one():
    assert protocol.parse_error_entry('-256,"File name not found; ""a"".ksf"') == (
        -256, 'File name not found; "a".ksf')
    assert protocol.parse_event('7,STATE,"RUN"') == Event(7, "STATE", "RUN")
    assert protocol.parse_event('0,NONE,""') is None
    assert protocol.path_parameter('/tmp/run "B".ksf') == '"/tmp/run ""B"".ksf"'


def run_exchange(exchange, incoming: bytes):
    """Plays an exchange against the bytes a server would send; its result and what it sent."""
    sent, reply = [], None
    try:
        while True:
            request = exchange.send(reply)
            if isinstance(request, protocol.Send):
                sent.append(request.data)
                reply = None
            elif isinstance(request, protocol.ReadBytes):
                reply, incoming = incoming[:request.count], incoming[request.count:]
            else:
                line, _, incoming = incoming.partition(b"\n")
                reply = protocol.decode_line(line)
    except StopIteration as finished:
        assert incoming == b"", f"left unread: {incoming!r}"
        return finished.value, b"".join(sent)


@pytest.mark.parametrize("incoming, answer", [
    (b'1\n1\n0,"No error"\n', "1"),                    # the query's own answer was "1"
    (b'SET\r\n1\r\n0,"No error"\r\n', "SET"),
])
def test_a_checked_query_pairs_its_answer(incoming, answer):
    assert run_exchange(protocol.checked_query("STAT?"), incoming) == (
        answer, b"STAT?\n*OPC?\nSYST:ERR?\n")


@pytest.mark.parametrize("incoming", [
    b"#0<a/>\n1\n0,\"No error\"\n",                   # indefinite length
    b"#14<a/>x\n1\n0,\"No error\"\n",                 # more bytes than the header says
    b"1\n0,\"No error\"\n",                           # no block and no error
])
def test_a_broken_block_is_refused(incoming):
    with pytest.raises(ProtocolError):
        run_exchange(protocol.checked_block_query("SETT?"), incoming)
