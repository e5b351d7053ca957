#!/usr/bin/env python3
"""Every standard stream as a file of a batch run: the input named as the
standard input and the output named as the standard output or error, every
way (/dev/stdin, /dev/fd/N, /proc/self/fd/N, a symbolic link to one),
against a regular file, a file opened for appending, a pipe, a socket and a
terminal; an output that is standard error's file by its own path; the
reader of the stream the output is written through going away; and the
streams left non-blocking by the one who shares them, with a slow reader.
The real program, no tmux.

    batch_streams_test.py --program PATH [unittest options]
"""
import fcntl
import os
import pty
import socket
import subprocess
import sys
import threading
import time
import tty

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import WRITER_WAIT, Case, read_file  # noqa: E402
from runner import run_cases  # noqa: E402

PROGRAM = None
TIMEOUT = 20
# A series with a field that is warned of, so that standard error holds a
# line written after the coefficient lines.
SERIES = "1,x,3,4"
EARLIER = b"earlier\n"
STREAM_NAMES = {0: "/dev/stdin", 1: "/dev/stdout", 2: "/dev/stderr"}
LINK = "stream.lnk"


def names_of(descriptor):
    """Every way of naming the standard stream `descriptor`; LINK is a
    symbolic link to its /dev name, made by the test."""
    return [STREAM_NAMES[descriptor], "/dev/fd/%d" % descriptor, "/proc/self/fd/%d" % descriptor, LINK]


class Collector:
    """Reads the other end of a pipe, a socket or a terminal from a thread
    until every writer has closed it (a terminal: EIO)."""

    def __init__(self, descriptor, slow=False, skip=0):
        self.descriptor, self.slow, self.skip = descriptor, slow, skip
        self.data = b""
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            while True:
                try:
                    piece = os.read(self.descriptor, 1024 if self.slow else 65536)
                except OSError:   # EIO: the terminal has no writer left
                    break
                if not piece:
                    break
                self.data += piece
                if self.slow:
                    time.sleep(0.001)   # a slow reader: the writer finds the stream full
        finally:
            os.close(self.descriptor)

    def bytes(self):
        self.thread.join(WRITER_WAIT)
        if self.thread.is_alive():
            raise AssertionError("the stream was not closed: the program did not end")
        return self.data[self.skip:]


class Place:
    """One kind of file a standard stream can be, for one run: `child` is
    the descriptor the program gets, bytes() what the file holds after it."""

    def __init__(self, case, kind, data=None):
        self.kind, self.path, self.collector, self.peer = kind, None, None, None
        if kind in ("file", "append"):
            self.path = case.path("stream.file")
            case.put("stream.file", data if data is not None else (EARLIER if kind == "append" else b""))
            flags = (os.O_RDONLY if data is not None else
                     os.O_WRONLY | (os.O_APPEND if kind == "append" else 0))
            self.child = os.open(self.path, flags)
        elif kind == "pipe":
            read_end, write_end = os.pipe()
            self.child, self.peer = (read_end, write_end) if data is not None else (write_end, read_end)
        elif kind == "socket":
            ours, theirs = socket.socketpair()
            self.child, self.peer = theirs.detach(), ours.detach()
        elif kind == "terminal":
            self.peer, self.child = pty.openpty()
            if data is None:
                tty.setraw(self.child)   # the bytes as written, no CR added
        else:
            raise ValueError(kind)
        if data is not None and self.peer is not None:
            os.write(self.peer, data)
            if kind == "socket":
                with socket.socket(fileno=os.dup(self.peer)) as peer:
                    peer.shutdown(socket.SHUT_WR)
            elif kind == "pipe":
                os.close(self.peer)
                self.peer = None

    def started(self):
        """The program has its copy: ours is closed, the other end read."""
        os.close(self.child)
        if self.peer is not None and self.collector is None:
            self.collector = Collector(self.peer)

    def bytes(self):
        if self.collector is not None:
            return self.collector.bytes()
        return read_file(self.path) if self.path else None

    def close(self):
        if self.collector is None and self.peer is not None:
            os.close(self.peer)
            self.peer = None


class StreamCase(Case):
    def run_program(self, arguments, stdin=None, stdout=None, stderr=None):
        """(status, stdout, stderr) of one run in self.dir; each stream a
        Place, or a pipe read whole when None."""
        places = [p for p in (stdin, stdout, stderr) if p is not None]
        try:
            process = subprocess.Popen([PROGRAM] + arguments, cwd=self.dir, start_new_session=True,
                                       stdin=stdin.child if stdin else subprocess.DEVNULL,
                                       stdout=stdout.child if stdout else subprocess.PIPE,
                                       stderr=stderr.child if stderr else subprocess.PIPE)
            for place in places:
                place.started()
            out, err = process.communicate(timeout=TIMEOUT)
            return (process.returncode, stdout.bytes() if stdout else out, stderr.bytes() if stderr else err)
        finally:
            for place in places:
                place.close()

    def reference(self, arguments=("-n", "4")):
        """(result lines, autograf.dat, standard error) of the same run on plain files."""
        self.put("autocor.dat", SERIES)
        status, out, err = self.run_program(list(arguments))
        self.assertEqual(status, 0, err)
        output = self.file("autograf.dat")
        os.remove(self.path("autograf.dat"))
        return out, output, err


class EveryStreamByEveryName(StreamCase):
    def test_the_output_through_standard_output_or_error(self):
        for descriptor in (1, 2):
            for kind in ("file", "append", "pipe", "socket", "terminal"):
                for name in names_of(descriptor):
                    with self.subTest(stream=descriptor, place=kind, name=name):
                        self.fresh_dir()
                        lines, output, warning = self.reference()
                        os.symlink(STREAM_NAMES[descriptor], self.path(LINK))
                        place = Place(self, kind)
                        streams = {"stdout": place} if descriptor == 1 else {"stderr": place}
                        status, out, err = self.run_program(["-n", "4", "-o", name], **streams)
                        earlier = EARLIER if kind == "append" else b""
                        self.assertEqual(status, 0, (out, err))
                        if descriptor == 1:
                            self.assertEqual((out, err), (earlier + lines + output, warning))
                        else:
                            self.assertEqual((out, err), (lines, earlier + output + warning))
                        self.assertFalse(os.path.exists(self.path("autograf.dat")))

    def test_the_input_through_standard_input(self):
        for kind in ("file", "pipe", "socket", "terminal"):
            for name in names_of(0):
                with self.subTest(place=kind, name=name):
                    self.fresh_dir()
                    lines, output, warning = self.reference()
                    os.symlink(STREAM_NAMES[0], self.path(LINK))
                    # A file is read from where its descriptor stands, not
                    # from its start as an open of the name would.
                    data = (("9,9," if kind == "file" else "") + SERIES + "\n").encode()
                    place = Place(self, kind, data=data)
                    if kind == "file":
                        os.lseek(place.child, 4, os.SEEK_SET)
                    status, out, err = self.run_program(["-n", "4", "-i", name], stdin=place)
                    self.assertEqual((status, out), (0, lines), err)
                    self.assertEqual(err, warning.replace(b"autocor.dat", name.encode()), "named as typed")
                    self.assertEqual(self.file("autograf.dat"), output)

    def test_the_words_name_the_stream_as_typed(self):
        for name in names_of(0):
            with self.subTest(name=name):
                self.fresh_dir()
                os.symlink(STREAM_NAMES[0], self.path(LINK))
                place = Place(self, "socket", data=b"1,2")
                status, out, err = self.run_program(["-n", "4", "-i", name], stdin=place)
                self.assertEqual(status, 62)
                self.assertEqual(err.splitlines()[1:], [("autocor: %s holds 2 numbers; 4 were asked for" %
                                                         name).encode()])


class AnOutputThatIsStandardErrorsFile(StreamCase):
    def test_its_own_path_writes_through_descriptor_2_unemptied(self):
        for kind in ("file", "append"):
            for name in ("stream.file", "autograf.dat"):
                with self.subTest(place=kind, name=name):
                    self.fresh_dir()
                    lines, output, warning = self.reference()
                    place = Place(self, kind)
                    if name == "autograf.dat":   # 2> autograf.dat, the default output
                        os.rename(place.path, self.path(name))
                        place.path = self.path(name)
                    arguments = ["-n", "4"] + (["-o", name] if name != "autograf.dat" else [])
                    status, out, err = self.run_program(arguments, stderr=place)
                    earlier = EARLIER if kind == "append" else b""
                    self.assertEqual((status, out, err), (0, lines, earlier + output + warning))


class AReaderThatGoesAway(StreamCase):
    """The reader of the stream the output is written through goes away: the
    run ends as the result lines' reader going away ends it, status 141 and
    no word."""

    def test_a_closed_reader_of_the_stream_written_through(self):
        self.put("s.txt", "".join("%d\n" % i for i in range(1, 2001)))
        cases = [
            # arguments, the stream whose reader is gone, its kind
            (["-a", "-i", "s.txt"], 1, "pipe"),
            (["-q", "-a", "-i", "s.txt", "-o", "-"], 1, "pipe"),
            (["-q", "-a", "-i", "s.txt", "-o", "/dev/stdout"], 1, "pipe"),
            (["-q", "-a", "-i", "s.txt", "-o", "/dev/fd/1"], 1, "socket"),
            (["-q", "-a", "-i", "s.txt", "-o", "/dev/stderr"], 2, "pipe"),
            (["-q", "-a", "-i", "s.txt", "-o", "/proc/self/fd/2"], 2, "socket"),
        ]
        for arguments, descriptor, kind in cases:
            with self.subTest(arguments=" ".join(arguments), kind=kind):
                place = Place(self, kind)
                os.close(place.peer)   # no reader, before the first write
                place.peer = None
                streams = {"stdout": place} if descriptor == 1 else {"stderr": place}
                status, out, err = self.run_program(arguments, **streams)
                self.assertEqual(status, 141, (out, err))
                self.assertIn(out if descriptor == 2 else err, (b"", None))

    def test_head_after_the_coefficients(self):
        self.put("s.txt", "".join("%d\n" % i for i in range(1, 16383)))
        for name in ("-", "/dev/stdout"):
            with self.subTest(name=name):
                program = subprocess.Popen([PROGRAM, "-q", "-a", "-i", "s.txt", "-o", name], cwd=self.dir,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                head = subprocess.run(["head", "-1"], stdin=program.stdout, capture_output=True, timeout=TIMEOUT)
                program.stdout.close()
                err = program.stderr.read()
                program.stderr.close()
                self.assertEqual((program.wait(TIMEOUT), err), (141, b""))
                self.assertEqual(head.stdout, b" 0             1 \r\n")


class AStreamLeftNonBlocking(StreamCase):
    """A pipe or terminal whose open file the starter set O_NONBLOCK, read
    slowly and full before the program starts: every write that finds it
    full waits, and everything arrives."""

    def non_blocking_place(self, kind):
        place = Place(self, kind)
        fcntl.fcntl(place.child, fcntl.F_SETFL, fcntl.fcntl(place.child, fcntl.F_GETFL) | os.O_NONBLOCK)
        filled = 0
        while True:
            try:
                filled += os.write(place.child, b"f" * 4096)
            except BlockingIOError:
                break
        place.collector = Collector(place.peer, slow=True, skip=filled)
        return place

    def test_every_write_waits_for_the_slow_reader(self):
        count = 16382
        series = "x," + ",".join(str(i % 97) for i in range(1, count))
        self.put("big.txt", series)
        status, lines, warning = self.run_program(["-a", "-i", "big.txt", "-o", "ref.out"])
        self.assertEqual(status, 0, warning)
        output = self.file("ref.out")
        cases = [
            # arguments, the stream left non-blocking, its kind, what it gets, the file autograf.dat
            (["-a", "-i", "big.txt"], 1, "pipe", lines, output),
            (["-a", "-i", "big.txt"], 1, "terminal", lines, output),
            (["-q", "-a", "-i", "big.txt", "-o", "-"], 1, "pipe", output, None),
            (["-q", "-a", "-i", "big.txt", "-o", "/dev/stderr"], 2, "pipe", output + warning, None),
            (["-a", "-i", "big.txt", "-o", "/dev/stderr"], 2, "terminal", output + warning, None),
        ]
        for arguments, descriptor, kind, expected, written in cases:
            with self.subTest(arguments=" ".join(arguments), stream=descriptor, kind=kind):
                if os.path.exists(self.path("autograf.dat")):
                    os.remove(self.path("autograf.dat"))
                place = self.non_blocking_place(kind)
                streams = {"stdout": place} if descriptor == 1 else {"stderr": place}
                status, out, err = self.run_program(arguments, **streams)
                got = out if descriptor == 1 else err
                self.assertEqual(status, 0, (out[-300:], err[-300:]))
                self.assert_same(got, expected, "the stream")
                self.assertEqual(self.file("autograf.dat"), written)

    def test_a_report_on_a_full_standard_error_waits_too(self):
        self.put("autocor.dat", "1,2")
        place = self.non_blocking_place("pipe")
        status, out, err = self.run_program(["-n", "4"], stderr=place)
        self.assertEqual(status, 62)
        self.assertEqual(err, b"Error 62  at pgm-ctr: 703 \nautocor: autocor.dat holds 2 numbers; 4 were asked for\n")


class ACountThatReadsNoPoint(StreamCase):
    def test_a_warning_and_status_0(self):
        cases = [
            (["-n", "-1"], "autograf.dat is left empty", b""),
            (["-q", "-n", "-.5", "-o", "-"], "no line is written to standard output", None),
        ]
        for arguments, words, written in cases:
            with self.subTest(arguments=" ".join(arguments)):
                self.fresh_dir()
                self.put("autocor.dat", SERIES)
                count = arguments[-1] if arguments[-1] != "-" else arguments[-3]
                status, out, err = self.run_program(arguments)
                self.assertEqual(status, 0)
                self.assertNotIn(b"S=", out)
                self.assertEqual(err, ("autocor: no point was read (the point count is %s): %s\n" %
                                       (count, words)).encode())
                self.assertEqual(read_file(self.path("autograf.dat")), written)


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
