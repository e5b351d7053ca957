"""A program on a pseudo-terminal whose reader is slow: a fixed number of
bytes taken per tick, as a terminal at the end of a thin line takes them.

    with SlowTerminal([program], cwd=dir, bytes_per_tick=2000, tick=0.01) as term:
        term.wait_for(b"\\x1b[?25h")        # the cursor shown: the prompt waits
        term.bytes_per_tick = 10            # slower from here on
        term.type(b"64\\r")
        status = term.wait_exit()
        term.transcript                    # every byte the program sent

The reader answers the cursor position query (ESC [ 6 n) with row 1,
column 1, as a terminal with its cursor at the top would. The program's
exit status is an ExitStatus of common; `exited_at` is the
time.monotonic() of the exit.
"""
import fcntl
import os
import select
import struct
import subprocess
import termios
import threading
import time

from common import ExitStatus

CURSOR_QUERY = b"\x1b[6n"
CURSOR_ANSWER = b"\x1b[1;1R"


class SlowTerminal:
    def __init__(self, command, cwd, width=80, height=25, bytes_per_tick=2000, tick=0.01, env=None,
                 term="xterm-256color"):
        self.command = [str(c) for c in command]
        self.cwd = cwd
        self.width, self.height = width, height
        self.bytes_per_tick = bytes_per_tick
        self.tick = tick
        # The pty speaks VT, whatever terminal the tests themselves run in,
        # unless the test names the terminal it stands for.
        self.env = dict(os.environ if env is None else env, TERM=term)
        self.transcript = bytearray()
        self.exited_at = None
        self._lock = threading.Lock()
        self._stop = threading.Event()

    def __enter__(self):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", self.height, self.width, 0, 0))
        slave_name = os.ttyname(slave)

        def become_session_leader():
            os.setsid()
            fd = os.open(slave_name, os.O_RDWR)   # the controlling terminal of the new session
            os.close(fd)

        self.process = subprocess.Popen(self.command, cwd=self.cwd, stdin=slave, stdout=slave, stderr=slave,
                                        preexec_fn=become_session_leader, env=self.env)
        os.close(slave)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._stop.set()
        self._reader.join()
        os.close(self.master)
        return False

    def _read(self):
        while not self._stop.is_set():
            start = time.monotonic()
            ready, _, _ = select.select([self.master], [], [], self.tick)
            if ready:
                try:
                    data = os.read(self.master, self.bytes_per_tick)
                except OSError:   # the program has ended and closed its side
                    data = b""
                if data:
                    with self._lock:
                        seen = len(self.transcript)
                        self.transcript += data
                        window = bytes(self.transcript[max(0, seen - len(CURSOR_QUERY) + 1):])
                    if CURSOR_QUERY in window:
                        os.write(self.master, CURSOR_ANSWER)
            left = self.tick - (time.monotonic() - start)
            if left > 0:
                time.sleep(left)

    def type(self, data):
        os.write(self.master, data)

    def wait_for(self, data, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                if data in self.transcript:
                    return
            time.sleep(0.002)
        raise AssertionError("timed out waiting for %r; received %d bytes" % (data, len(self.transcript)))

    def wait_exit(self, timeout=120):
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end")
            time.sleep(0.0005)
        self.exited_at = time.monotonic()
        code = self.process.returncode
        return ExitStatus("signal", -code) if code < 0 else ExitStatus("exit", code)

    def drain(self, quiet=0.3):
        """Waits until the reader has taken everything (no byte for `quiet` s)."""
        last, since = -1, time.monotonic()
        while time.monotonic() - since < quiet:
            with self._lock:
                size = len(self.transcript)
            if size != last:
                last, since = size, time.monotonic()
            time.sleep(0.01)
        return bytes(self.transcript)

