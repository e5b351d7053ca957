"""What every end-to-end test shares: the way a run ended, the worked
example's screen, result lines and "autograf.dat", the error report as a
batch run writes it, a case class whose every test (and every subtest that
asks) has a fresh directory of its own, the wait for a reader of a FIFO to
open it, a writer that feeds a pipe or FIFO from a thread, and a comparison of long outputs that names the first line where
they differ.

    class Roads(common.Case):
        def test_every_road(self):
            for road in ROADS:
                with self.subTest(road=road):
                    self.fresh_dir()
                    self.put("autocor.dat", road.series)
                    ...
"""
import os
import shutil
import tempfile
import threading
import time
import unittest
from dataclasses import dataclass

POLL_INTERVAL = 0.01
WRITER_WAIT = 20.0   # seconds a feeding thread may take before the test fails


@dataclass(frozen=True)
class ExitStatus:
    kind: str      # "exit" or "signal"
    number: int

    def __str__(self):
        return "%s %d" % (self.kind, self.number)


NORMAL_END = ExitStatus("exit", 0)

# The worked example: "autocor.dat" holds 1, 2, 3, 4 and the count is 4.
EXAMPLE_SERIES = "1,2,3,4"
EXAMPLE_ROWS = [
    "Number input points",
    "? 4",
    "S= 1",
    "S= 3",
    "S= 6",
    "S= 10",
    "priemer= 2.5",
    "sigma  = .64549720287323",
]
# The result lines as the program writes them: each ends with the blank of
# its number text (tmux drops it from the screen).
EXAMPLE_RESULTS = [row + " " for row in EXAMPLE_ROWS[2:]]
EXAMPLE_OUTPUT = (b" 0 " + b" " * 11 + b" 1 \r\n" +
                  b" 1 " + b" " * 11 + b" .3333333134651184 \r\n")


def result_bytes(results):
    """The result lines as a batch run writes them to standard output."""
    return "".join(line + "\n" for line in results).encode()


EXAMPLE_RESULT_BYTES = result_bytes(EXAMPLE_RESULTS)


def report_text(code, location):
    """The error report as the screen shows it (the trailing blank is not kept)."""
    return "Error %d  at pgm-ctr: %d" % (code, location)


def report_line(code, location, words=None):
    """The error report as a batch run writes it to standard error, and the
    line of its words after it."""
    line = (report_text(code, location) + " \n").encode()
    return line + (b"autocor: " + words.encode() + b"\n" if words is not None else b"")


def warnings(*lines):
    """The lines a batch run writes to standard error after the run."""
    return b"".join(b"autocor: " + line.encode() + b"\n" for line in lines)


def table_hint(name):
    """The line after the warnings of an input that looks like a table (as
    given to warnings())."""
    return name + ": this looks like a table: read it with --csv (see TABLES in man autocor)"


def read_file(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def first_difference(actual, expected):
    """None when the two are equal; otherwise a short text naming the first
    line (counted from 1, CR LF or LF ends) where they differ, with the two
    versions of it and the lengths. Runs in linear time, whatever the size."""
    if actual == expected:
        return None
    if actual is None or expected is None:
        return "expected %s, got %s" % ("nothing" if expected is None else "%d bytes" % len(expected),
                                        "nothing" if actual is None else "%d bytes" % len(actual))
    newline = b"\n" if isinstance(actual, bytes) else "\n"
    at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b), min(len(actual), len(expected)))
    line = actual.count(newline, 0, at) + 1
    start = max(actual.rfind(newline, 0, at), expected.rfind(newline, 0, at)) + 1

    def line_at(text):
        end = text.find(newline, start)
        return text[start:] if end < 0 else text[start:end + 1]
    return ("first difference on line %d (offset %d; %d bytes against %d expected)\n  expected: %r\n  actual:   %r"
            % (line, at, len(actual), len(expected), line_at(expected)[:200], line_at(actual)[:200]))


class RunBase:
    """What a run of the program offers wherever it runs: signals to it, its
    process state, waiting and checking; a failure raises AssertionError with
    the run's dump(). Needs pid(), `timeout` and dump()."""

    def kill(self, number):
        os.kill(self.pid(), number)

    def process_state(self):
        """The state letter of /proc/PID/stat ("S" sleeping, "T" stopped ...)."""
        return process_state(self.pid())

    def wait_until(self, condition, what, timeout=None):
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            if condition():
                return
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s\n%s" % (what, self.dump()))
            time.sleep(POLL_INTERVAL)

    def expect(self, condition, message):
        if not condition:
            raise AssertionError("%s\n%s" % (message, self.dump()))

    def expect_equal(self, actual, expected, message=""):
        if actual != expected:
            raise AssertionError("%s\n  expected: %r\n  actual:   %r\n%s" % (message, expected, actual, self.dump()))


def process_state(pid):
    """The state letter of /proc/PID/stat, or None once the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def open_fifo_writer(run, path):
    """The write end of the FIFO `path`, blocking, once the program of `run`
    has opened it to read; fails at once, with the run's dump, when the
    program ends without opening it."""
    opened = []
    name = os.path.basename(path)

    def try_open():
        try:
            opened.append(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:   # ENXIO: no reader yet
            if run.status() is not None:
                raise AssertionError("the program ended (%s) without waiting for a writer of %s\n%s"
                                     % (run.status(), name, run.dump())) from None
            return False
        return True
    run.wait_until(try_open, "the program to open %s" % name)
    os.set_blocking(opened[0], True)
    return opened[0]


class Feeder:
    """Writes `pieces` into a descriptor from a thread, `pause` seconds apart,
    then closes it; opened lazily for a FIFO (the open waits for the reader)."""

    def __init__(self, pieces, pause=0.0, fifo=None, descriptor=None):
        self.pieces, self.pause, self.fifo, self.descriptor = pieces, pause, fifo, descriptor
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            if self.fifo is not None:
                self.descriptor = os.open(self.fifo, os.O_WRONLY)
            for i, piece in enumerate(self.pieces):
                if i and self.pause:
                    time.sleep(self.pause)
                os.write(self.descriptor, piece)
        except OSError as error:   # the program went away early: its status says why
            self.error = error
        finally:
            if self.descriptor is not None:
                os.close(self.descriptor)

    def join(self):
        self.thread.join(WRITER_WAIT)
        if self.thread.is_alive():
            raise AssertionError("the writer did not finish: the program did not read its input")


class Case(unittest.TestCase):
    """A test case with a directory of its own, `self.dir`, made before each
    test; fresh_dir() gives the next subtest a new one. Every directory is
    removed when the test ends."""

    PREFIX = "autocor-e2e-"

    def setUp(self):
        self.case_root = tempfile.mkdtemp(prefix=self.PREFIX)
        self.addCleanup(shutil.rmtree, self.case_root, True)
        self.fresh_dir()

    def fresh_dir(self):
        """A new empty directory as `self.dir`, for the next run."""
        self.dir = tempfile.mkdtemp(dir=self.case_root)
        return self.dir

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data):
        """Writes the file `name` (its directories made); None writes nothing."""
        if data is None:
            return
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def file(self, name):
        """The bytes of the file `name`, or None when it is not there."""
        return read_file(self.path(name))

    def assert_same(self, actual, expected, what="the output"):
        """assertEqual for long outputs: a difference fails at once and
        names the first line that differs."""
        difference = first_difference(actual, expected)
        if difference is not None:
            self.fail("%s: %s" % (what, difference))
