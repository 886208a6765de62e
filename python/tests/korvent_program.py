"""The real KORVENT, started headless on `korventctl unit-sim` with its instrument port on.

The programs come from KORVENT_BINARY, KORVENTCTL_BINARY and KORVENT_DEFAULT_CONFIG (set by
the test command's registration), else from build/default/bin of this checkout.
"""

from __future__ import annotations

import os
import shutil
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path
from typing import Callable, Dict, List, Optional, TypeVar, Union

import pytest

from korvent_instrument import Instrument

REPO = Path(__file__).resolve().parents[2]
DATA = Path(__file__).resolve().parent / "data"
HOST = "127.0.0.1"
T = TypeVar("T")


def _program(variable: str, file_name: str) -> Path:
    path = Path(os.environ.get(variable) or REPO / "build" / "default" / "bin" / file_name)
    if not path.is_file():
        pytest.fail(f"{path} does not exist: build it first or set {variable}")
    return path


def wait_until(condition: Callable[[], T], seconds: float,
               what: Union[str, Callable[[], str]]) -> T:
    """Polls condition until it gives something true; fails the test after seconds, saying
    what was awaited (a callable is asked only then)."""
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            pytest.fail(f"{what() if callable(what) else what}: not within {seconds:g} s")
        time.sleep(0.05)


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind((HOST, 0))
        return probe.getsockname()[1]


def end_process(process: subprocess.Popen, seconds: float = 15) -> Optional[int]:
    """SIGTERM, then SIGKILL if it has not ended after seconds; its exit code."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


class UnitSimulator:
    """`korventctl unit-sim --link PATH`: the simulated control unit on a pseudo-terminal."""

    def __init__(self, korventctl: Path, link: Path) -> None:
        self.link = link
        self.output: List[str] = []
        self.process = subprocess.Popen(
            [str(korventctl), "unit-sim", "--link", str(link)], stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True)
        self._reader = threading.Thread(target=self._collect, daemon=True)
        self._reader.start()
        try:
            wait_until(lambda: self._serving() or self._ended(), 20,
                       "unit-sim serving its terminal")
            if not self._serving():
                pytest.fail("unit-sim ended: " + "".join(self.output))
        except BaseException:
            self.close()
            raise

    def _collect(self) -> None:
        for line in self.process.stdout:
            self.output.append(line)

    def _serving(self) -> bool:
        return any(line.startswith("pty ") for line in self.output) and self.link.exists()

    def _ended(self) -> bool:
        return self.process.poll() is not None

    def unplug(self) -> None:
        """The cable pulled: the terminal hangs up (SIGUSR1)."""
        self.process.send_signal(signal.SIGUSR1)

    def close(self) -> None:
        end_process(self.process, 10)
        self._reader.join(5)


class KorventProgram:
    """KORVENT in a scratch folder of its own: configuration, settings files, logs."""

    def __init__(self, folder: Path) -> None:
        self.dir = folder
        self.korventctl = _program("KORVENTCTL_BINARY", "korventctl")
        self.program = self.dir / "KORVENT"
        shutil.copy2(_program("KORVENT_BINARY", "KORVENT"), self.program)
        self.config = self.dir / "KORVENT.kcfg"
        self.remote_port = free_port()
        self.instrument_port = free_port()
        self.good_file = self.dir / "good.ksf"
        self.refused_file = self.dir / "too-hot.ksf"
        self.missing_file = self.dir / "missing.ksf"
        shutil.copy(DATA / "good.ksf", self.good_file)
        shutil.copy(DATA / "too-hot.ksf", self.refused_file)
        self._write_config()
        self.unit = UnitSimulator(self.korventctl, self.dir / "unit")
        self.process: Optional[subprocess.Popen] = None

    def ctl(self, *args: str) -> subprocess.CompletedProcess:
        return subprocess.run([str(self.korventctl), *args], capture_output=True, text=True,
                              timeout=60)

    def _write_config(self) -> None:
        default = _program("KORVENT_DEFAULT_CONFIG", "KORVENT.kcfg")
        plain = self.ctl("config", "decode", "-i", str(default))
        assert plain.returncode == 0, plain.stderr
        encoded = subprocess.run([str(self.korventctl), "config", "encode", "-o", str(self.config)],
                                 input=plain.stdout, capture_output=True, text=True, timeout=60)
        assert encoded.returncode == 0, encoded.stderr
        for key, value in (("remote_management_allowed", "true"),
                           ("remote_port_number", str(self.remote_port)),
                           ("instrument_port", str(self.instrument_port)),
                           ("instrument_port_enabled", "true"),
                           # Nothing of a test listens beyond this computer.
                           ("remote_bind_address", HOST)):
            changed = self.ctl("config", "set", key, value, "--config", str(self.config))
            assert changed.returncode == 0, f"config set {key}: {changed.stdout}{changed.stderr}"

    def start(self) -> None:
        runtime = self.dir / "runtime"
        runtime.mkdir(mode=0o700)
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "KORVENT_UNATTENDED": "1",
            "KORVENT_USB": "serial",
            "KORVENT_SERIAL_PORTS": str(self.unit.link),
            "KORVENT_REMOTE_MODE": "on",
            "KORVENT_MESSAGE_LOG": str(self.dir / "messages.log"),
            "XDG_RUNTIME_DIR": str(runtime),
            # The operator's switches and the user log stay in the scratch folder.
            "XDG_CONFIG_HOME": str(self.dir / "xdg-config"),
            "XDG_STATE_HOME": str(self.dir / "xdg-state"),
            "XDG_DATA_HOME": str(self.dir / "xdg-data"),
            "XDG_CACHE_HOME": str(self.dir / "xdg-cache"),
            # The settings files in data/ were written with a decimal point.
            "LC_ALL": "C.UTF-8",
        })
        with open(self.dir / "program.out", "wb") as out:
            self.process = subprocess.Popen([str(self.program)], cwd=self.dir, env=env,
                                            stdout=out, stderr=subprocess.STDOUT)
        wait_until(lambda: self._ready() or self.process.poll() is not None, 60,
                   lambda: "KORVENT's instrument port answering STATe? with SET or CHANGE, "
                   "remote mode on\n" + self.diagnostics())
        if self.process.poll() is not None:
            pytest.fail(f"KORVENT ended with {self.process.returncode}\n{self.diagnostics()}")

    def _ready(self) -> bool:
        try:
            with Instrument(HOST, self.instrument_port, timeout=2) as probe:
                if probe.state() not in ("SET", "CHANGE"):
                    return False
            # The instrument port opens before KORVENT_REMOTE_MODE takes effect, and no query
            # tells remote mode; the binary remote port listens only while it is on.
            socket.create_connection((HOST, self.remote_port), timeout=2).close()
            return True
        except OSError:
            return False

    def instrument(self, **options) -> Instrument:
        return Instrument(HOST, self.instrument_port, **options)

    def check(self, settings_file: Path) -> Dict[str, str]:
        """`korventctl check` of a file against this installation: its "name: value" lines."""
        run = self.ctl("check", str(settings_file), "--config", str(self.config))
        assert run.returncode in (0, 1), run.stdout + run.stderr
        return dict(line.split(": ", 1) for line in run.stdout.splitlines() if ": " in line)

    def buffer_of(self, settings_file: Path) -> bytes:
        """The 340-byte signal buffer Set sends for a file, as `korventctl check` builds it."""
        return bytes.fromhex(self.check(settings_file)["buffer"])

    def messages(self) -> str:
        log = self.dir / "messages.log"
        return log.read_text(errors="replace") if log.exists() else "(no messages.log)"

    def diagnostics(self) -> str:
        out = self.dir / "program.out"
        output = out.read_text(errors="replace") if out.exists() else ""
        return (f"--- messages.log ---\n{self.messages()}\n--- KORVENT output ---\n{output}"
                f"--- unit-sim ---\n{''.join(self.unit.output)}")

    def close(self) -> None:
        try:
            if self.process is not None:
                end_process(self.process)
        finally:
            self.unit.close()
