"""A program in a real terminal: a tmux pane of a given size, driven with
send-keys and read with capture-pane.

    with PaneRun([program, args...], width=80, height=25, env={...}, cwd=dir) as run:
        run.wait_for_text("? ")
        run.send_literal("12")
        run.send_keys("Enter")
        status = run.wait_exit()
        run.expect(status == ExitStatus("exit", 0), "normal end")
        run.expect_terminal_restored()

Every run has its own tmux server (its own socket name) and kills it at the
end. Every wait polls with a timeout; a failed wait or check raises
AssertionError with the screen, the cursor and the status in the message.

The program runs under pane_wrapper.py, which records `stty -g` of the pane
before the program starts and after it ends, the program's pid and its exit
status, and then keeps the pane open without touching the screen.
"""
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass

from common import ExitStatus, RunBase  # noqa: F401 (ExitStatus: for the scripts that import it from here)

WRAPPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pane_wrapper.py")
DEFAULT_TIMEOUT = 15.0
IN_CI = os.environ.get("CI", "").lower() == "true"
_counter = itertools.count()


def tmux_available():
    return shutil.which("tmux") is not None


def need_tmux():
    """Skips the test at hand when tmux is missing (fails it in CI): a run in
    a pane needs it, a batch run of the same script does not."""
    if not tmux_available():
        if IN_CI:
            raise AssertionError("tmux is not installed (Debian package tmux)")
        raise unittest.SkipTest("tmux is not installed")


@dataclass(frozen=True)
class Cursor:
    x: int
    y: int
    visible: bool

    @property
    def position(self):
        return (self.x, self.y)


@dataclass(frozen=True)
class ScreenCell:
    char: str
    fg: str        # "default", or an SGR colour code such as "37"
    bg: str


class PaneRun(RunBase):
    def __init__(self, command, width=80, height=25, env=None, cwd=None, prefill=None, timeout=DEFAULT_TIMEOUT):
        self.command = [str(c) for c in command]
        self.width = width
        self.height = height
        self.env = dict(env or {})
        self.cwd = cwd or os.getcwd()
        self.prefill = prefill
        self.timeout = timeout
        self.socket = "autocor-e2e-%d-%d-%d" % (os.getpid(), next(_counter), time.monotonic_ns() % 1000000)
        self.state = tempfile.mkdtemp(prefix="autocor-e2e-")
        self.target = None
        self.started = False

    # -- life ---------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, kind, value, traceback):
        self.close()
        return False

    def start(self):
        need_tmux()
        wrapper = [sys.executable, WRAPPER, self.state]
        if self.prefill is not None:
            path = os.path.join(self.state, "prefill")
            with open(path, "wb") as f:
                f.write(self.prefill if isinstance(self.prefill, bytes) else self.prefill.encode())
            wrapper += ["--prefill", path]
        wrapper += ["--"] + self.command
        args = ["new-session", "-d", "-x", str(self.width), "-y", str(self.height), "-c", self.cwd,
                "-P", "-F", "#{pane_id}"]
        for key, value in self.env.items():
            args += ["-e", "%s=%s" % (key, value)]
        args.append(" ".join(_quote(w) for w in wrapper))
        self.target = self._tmux(*args).strip()
        self.started = True
        # Keep the pane exactly the size asked for, whatever clients come.
        self._tmux("set-option", "-w", "-t", self.target, "window-size", "manual")
        self.wait_until(lambda: os.path.exists(self._path("pid")), "the program to start")

    def close(self):
        if self.started:
            subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
            # tmux leaves the socket file of a killed server behind.
            socket_dir = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid())
            try:
                os.unlink(os.path.join(socket_dir, self.socket))
            except OSError:
                pass
            self.started = False
        shutil.rmtree(self.state, ignore_errors=True)

    # -- keys ---------------------------------------------------------------
    def send_keys(self, *keys):
        """tmux key names: "Enter", "BSpace", "Left", "F5", "C-c", "M-a" ..."""
        self._tmux("send-keys", "-t", self.target, *keys)

    def send_literal(self, text):
        self._tmux("send-keys", "-t", self.target, "-l", "--", text)

    def send_bytes(self, data):
        if data:
            self._tmux("send-keys", "-t", self.target, "-H", *("%02x" % b for b in data))

    def resize(self, width, height):
        self._tmux("resize-window", "-t", self.target, "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    # -- screen -------------------------------------------------------------
    def screen(self, escapes=False):
        """The visible rows, one string each (trailing blanks removed by tmux)."""
        args = ["capture-pane", "-p", "-t", self.target]
        if escapes:
            args.append("-e")
        text = self._tmux(*args)
        rows = text.split("\n")
        if rows and rows[-1] == "":
            rows.pop()
        return rows

    def rows(self):
        rows = self.screen()
        return rows + [""] * (self.height - len(rows))

    def row(self, index):
        return self.rows()[index]

    def cells(self):
        """The rows with the colours of each cell, from capture-pane -e."""
        return parse_sgr_rows(self.screen(escapes=True))

    def cursor(self):
        x, y, flag = self._tmux("display-message", "-p", "-t", self.target,
                                "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return Cursor(int(x), int(y), flag == "1")

    def pane_tty(self):
        return self._tmux("display-message", "-p", "-t", self.target, "#{pane_tty}").strip()

    def dump(self):
        lines = ["--- screen %dx%d ---" % (self.width, self.height)]
        try:
            for number, row in enumerate(self.rows()):
                lines.append("%2d|%s" % (number, row))
            lines.append("cursor: %s" % (self.cursor(),))
        except Exception as error:  # the server may be gone already
            lines.append("(screen not available: %s)" % error)
        lines.append("status: %s" % (self.status(),))
        return "\n".join(lines)

    # -- waiting ------------------------------------------------------------
    def wait_for_text(self, text, row=None, timeout=None):
        def present():
            rows = self.rows()
            return text in (rows[row] if row is not None else "\n".join(rows))
        where = " on row %d" % row if row is not None else ""
        self.wait_until(present, "%r%s" % (text, where), timeout)

    def wait_for_row(self, index, text, timeout=None):
        self.wait_until(lambda: self.row(index) == text, "row %d to be %r" % (index, text), timeout)

    def wait_for_cursor(self, x, y, visible=None, timeout=None):
        def there():
            c = self.cursor()
            return c.x == x and c.y == y and (visible is None or c.visible == visible)
        self.wait_until(there, "the cursor at x=%d y=%d" % (x, y), timeout)

    def wait_exit(self, timeout=None):
        self.wait_until(lambda: self.status() is not None, "the program to end", timeout)
        return self.status()

    # -- the program --------------------------------------------------------
    def status(self):
        try:
            with open(self._path("status")) as f:
                kind, number = f.read().split()
            return ExitStatus(kind, int(number))
        except (OSError, ValueError):
            return None

    def pid(self):
        with open(self._path("pid")) as f:
            return int(f.read())

    def cpu_ticks(self):
        with open("/proc/%d/stat" % self.pid()) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])   # utime + stime

    # -- terminal settings --------------------------------------------------
    def stty_before(self):
        with open(self._path("stty.before")) as f:
            return f.read().strip()

    def stty_after(self):
        with open(self._path("stty.after")) as f:
            return f.read().strip()

    def stty_now(self):
        """`stty -g` of the pane's terminal, read from outside while the program runs."""
        return subprocess.run(["stty", "-g", "-F", self.pane_tty()], capture_output=True, text=True,
                              check=True).stdout.strip()

    def write_to_terminal(self, data):
        """Writes straight to the pane's terminal, as another program would."""
        fd = os.open(self.pane_tty(), os.O_WRONLY | os.O_NOCTTY)
        try:
            os.write(fd, data if isinstance(data, bytes) else data.encode())
        finally:
            os.close(fd)

    # -- checks -------------------------------------------------------------
    def expect_terminal_restored(self):
        self.expect_equal(self.stty_after(), self.stty_before(), "terminal settings after the run")
        self.expect(self.cursor().visible, "the cursor is visible after the run")

    # -- plumbing -----------------------------------------------------------
    def _path(self, name):
        return os.path.join(self.state, name)

    def _tmux(self, *args):
        done = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, errors="replace")
        if done.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout


def _quote(word):
    if re.fullmatch(r"[A-Za-z0-9_./=:,+-]+", word):
        return word
    return "'" + word.replace("'", "'\\''") + "'"


_SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_sgr_rows(rows):
    """Rows of a capture-pane -e, as ScreenCell lists. tmux carries the
    attributes from one row to the next, so the state runs across rows."""
    fg, bg = "default", "default"
    result = []
    for row in rows:
        cells = []
        at = 0
        for match in _SGR.finditer(row):
            cells += [ScreenCell(c, fg, bg) for c in row[at:match.start()]]
            at = match.end()
            codes = [int(c) if c else 0 for c in match.group(1).split(";")]
            i = 0
            while i < len(codes):
                code = codes[i]
                if code == 0:
                    fg, bg = "default", "default"
                elif code == 39:
                    fg = "default"
                elif code == 49:
                    bg = "default"
                elif 30 <= code <= 37 or 90 <= code <= 97:
                    fg = str(code)
                elif 40 <= code <= 47 or 100 <= code <= 107:
                    bg = str(code)
                elif code in (38, 48) and i + 1 < len(codes):
                    skip = 2 if codes[i + 1] == 5 else 4
                    value = ";".join(str(c) for c in codes[i:i + skip + 1])
                    if code == 38:
                        fg = value
                    else:
                        bg = value
                    i += skip
                i += 1
        cells += [ScreenCell(c, fg, bg) for c in row[at:]]
        result.append(cells)
    return result
