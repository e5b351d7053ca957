"""The dialogue on a pseudo-terminal whose calls fail, under the system-call
fault shim (syscall_faults.py): after every run the pty has the settings it
had before (canonical input, echo, output processing, signals with an
interrupt character), and the hand-back's bytes were the last the program
sent (attributes and scroll region reset, the cursor placed and shown).

A terminal that fails (a write, a read, a wait or a change of its settings,
with EIO or ENOMEM) ends the dialogue as a hang-up does, status 129, with
"autocor: the terminal: " and the cause on standard error; a give-back whose
change fails once is made again; an interrupted call (EINTR) is no failure
anywhere; a hang-up is no failure either (no words); a crash gives the
settings back though their change is interrupted.

The program runs as the leader of a session of its own with the pty's
slave side as its controlling terminal; standard error is a pipe, so that
the words are read apart from the screen. The test answers the cursor
position query and types the count once the prompt shows the cursor.
"""
import errno
import fcntl
import os
import re
import resource
import select
import signal
import struct
import subprocess
import termios
import time

import common
import syscall_faults
from common import EXAMPLE_OUTPUT, NORMAL_END, ExitStatus
from runner import run_cases
from syscall_faults import fault

CURSOR_QUERY = b"\x1b[6n"
CURSOR_ANSWER = b"\x1b[1;1R"
CURSOR_SHOWN = b"\x1b[?25h"
# What the end sends with the built-in sequences (no TERM): attributes and
# scroll region reset, the cursor placed, on to a fresh line, shown.
HAND_BACK = re.compile(rb"\x1b\[0m\x1b\[r\x1b\[\d+;\d+H(\r\n)?\x1b\[\?25h")
TAKE_OVER_MARKS = (b"\x1b[?25l", b"\x1b[1;24r")   # the cursor hidden, the window's scroll region
ENDED_BY_THE_TERMINAL = ExitStatus("exit", 128 + signal.SIGHUP)
RUN_TIMEOUT = 20.0


def words(error):
    """The line on standard error for the errno named `error`."""
    return ("autocor: the terminal: %s\n" % os.strerror(getattr(errno, error))).encode()


class PtyRun:
    """One run of `command` on a new 80 x 25 pty under `faults` (the shim's
    counts written to `counts` at exit); end() waits for its end and gives
    (status, transcript, stderr, settings after: None after a hang-up). `hang_up`: the pty's
    master side is closed when the prompt shows, instead of the count typed."""

    def __init__(self, command, cwd, shim, faults=(), hang_up=False, counts=None):
        self.master, self.slave = os.openpty()
        termios.tcsetattr(self.slave, termios.TCSANOW, self.sane(termios.tcgetattr(self.slave)))
        self.before = termios.tcgetattr(self.slave)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        slave_name = os.ttyname(self.slave)

        def lead_a_session():
            os.setsid()
            os.close(os.open(slave_name, os.O_RDWR))   # the controlling terminal of the new session
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        environment = {k: v for k, v in os.environ.items() if k not in ("TERM", "LINES", "COLUMNS")}
        environment.update(shim.environment(faults, counts))
        self.faults = faults
        self.hang_up = hang_up
        self.process = subprocess.Popen([str(c) for c in command], cwd=cwd, stdin=self.slave, stdout=self.slave,
                                        stderr=subprocess.PIPE, preexec_fn=lead_a_session, env=environment)
        self.transcript = bytearray()

    @staticmethod
    def sane(settings):
        """The settings a shell leaves: canonical input, echo, output
        processing, signals, Ctrl+C as the interrupt character."""
        settings[0] |= termios.ICRNL
        settings[1] |= termios.OPOST | termios.ONLCR
        settings[3] |= termios.ICANON | termios.ECHO | termios.ISIG
        settings[6][termios.VINTR] = b"\x03"
        return settings

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:   # the master side closed by a hang-up
            return False
        seen = len(self.transcript)
        self.transcript += data
        if CURSOR_QUERY in self.transcript[max(0, seen - len(CURSOR_QUERY) + 1):]:
            os.write(self.master, CURSOR_ANSWER)
        return True

    def end(self):
        deadline = time.monotonic() + RUN_TIMEOUT
        typed = False
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                self.process.kill()
                self.process.wait()
                raise AssertionError("the run under %s did not end within %d s\n%s"
                                     % (self.faults, RUN_TIMEOUT, self.dump()))
            if self.master >= 0:
                self._read(0.02)
                if not typed and CURSOR_SHOWN in self.transcript:
                    typed = True
                    if self.hang_up:
                        os.close(self.master)
                        self.master = -1
                    else:
                        os.write(self.master, b"4\r")
            else:
                time.sleep(common.POLL_INTERVAL)
        while self.master >= 0 and self._read(0):
            pass   # what was sent before the end
        code = self.process.returncode
        status = ExitStatus("signal", -code) if code < 0 else ExitStatus("exit", code)
        try:
            after = termios.tcgetattr(self.slave)
        except termios.error:   # a pty hung up has no settings to read
            after = None
        return status, bytes(self.transcript), self.process.stderr.read(), after

    def dump(self):
        return "sent (last 400 bytes): %r" % bytes(self.transcript[-400:])

    def close(self):
        self.process.stderr.close()
        if self.master >= 0:
            os.close(self.master)
        os.close(self.slave)


class TerminalFaults(common.Case):
    def setUp(self):
        super().setUp()
        self.shim = syscall_faults.Shim(SHIM)

    def run_under(self, faults, command=None, hang_up=False, counts=None):
        """(status, transcript, stderr, settings before, after) of a run of
        the worked example under `faults`, in a fresh directory."""
        self.fresh_dir()
        self.put("autocor.dat", common.EXAMPLE_SERIES)
        run = PtyRun(command or [PROGRAM], self.dir, self.shim, faults, hang_up, counts)
        try:
            status, transcript, err, after = run.end()
        finally:
            run.close()
        return status, transcript, err, run.before, after

    def expect_given_back(self, transcript, before, after, settings=True):
        """The hand-back's bytes the last the program sent (nothing hides the
        cursor or sets the window's scroll region after them), and, with
        `settings`, the settings found back."""
        ends = list(HAND_BACK.finditer(transcript))
        self.assertTrue(ends, "no hand-back sent; the end of what was: %r" % transcript[-200:])
        rest = transcript[ends[-1].start():]
        for mark in TAKE_OVER_MARKS:
            self.assertNotIn(mark, rest, "%r after the hand-back: %r" % (mark, rest[-200:]))
        if not settings:
            return
        self.assertTrue(after[3] & termios.ICANON and after[3] & termios.ECHO and after[3] & termios.ISIG,
                        "canonical input, echo and signals not given back")
        self.assertTrue(after[1] & termios.OPOST, "output processing not given back")
        self.assertEqual(after[6][termios.VINTR], b"\x03", "the interrupt character not given back")
        self.assertEqual(after, before, "the settings found are not back")

    def expect_clean_run(self, faults):
        status, transcript, err, before, after = self.run_under(faults)
        self.assertEqual((status, err), (NORMAL_END, b""), faults)
        self.expect_given_back(transcript, before, after)
        self.assertEqual(common.read_file(self.path("autograf.dat")), EXAMPLE_OUTPUT, faults)

    def expect_failed_terminal(self, faults, error):
        status, transcript, err, before, after = self.run_under(faults)
        self.assertEqual((status, err), (ENDED_BY_THE_TERMINAL, words(error)), faults)
        self.expect_given_back(transcript, before, after)

    def test_a_run_without_faults(self):
        self.expect_clean_run([])

    def test_a_give_back_that_fails_once_is_made_again(self):
        # The take-over's change is the first, the give-back's the second.
        for error in ("EINTR", "EIO", "ENOMEM"):
            with self.subTest(error=error):
                self.expect_clean_run([fault("tcsetattr", 2, error, where="tty")])

    def test_a_change_of_the_settings_that_keeps_failing(self):
        # The take-over's: the dialogue cannot run, and ends before the
        # prompt; the give-back's: tried three times, then named, the
        # hand-back's bytes sent all the same.
        for error in ("EIO", "ENOMEM"):
            with self.subTest(change="take-over", error=error):
                self.expect_failed_terminal([fault("tcsetattr", 1, error, where="tty")], error)
                self.assertIsNone(common.read_file(self.path("autograf.dat")))
            with self.subTest(change="give-back", error=error):
                status, transcript, err, before, after = self.run_under(
                    [fault("tcsetattr", 2, error, where="tty", onward=True)])
                self.assertEqual((status, err), (ENDED_BY_THE_TERMINAL, words(error)))
                self.expect_given_back(transcript, before, after, settings=False)
                self.assertEqual(common.read_file(self.path("autograf.dat")), EXAMPLE_OUTPUT)

    def test_a_failed_write_ends_the_dialogue_and_the_hand_back_still_goes_out(self):
        # Every write to the terminal in turn, the cursor query first and the
        # hand-back last, until a run makes fewer writes than the one failed.
        for error in ("EIO", "ENOMEM"):
            failed = 0
            for number in range(1, 61):
                with self.subTest(error=error, write=number):
                    faults = [fault("write", number, error, where="tty")]
                    status, transcript, err, before, after = self.run_under(faults)
                    if (status, err) == (NORMAL_END, b""):
                        self.expect_given_back(transcript, before, after)
                        break
                    failed += 1
                    self.assertEqual((status, err), (ENDED_BY_THE_TERMINAL, words(error)), faults)
                    self.expect_given_back(transcript, before, after)
            else:
                self.fail("60 writes failed, and each run still had another")
            # The cursor query, the take-over, the heading, the prompt, the
            # count's echo, the results and the hand-back at the least.
            self.assertGreaterEqual(failed, 5, error)

    def test_a_failed_read_or_wait_ends_the_dialogue(self):
        # The first read takes the cursor report, the second the count.
        for name, number, error in (("read", 1, "EIO"), ("read", 2, "EIO"), ("read", 2, "ENOMEM"),
                                    ("poll", 1, "ENOMEM"), ("poll", 2, "EIO")):
            with self.subTest(call=name, number=number, error=error):
                self.expect_failed_terminal([fault(name, number, error, where="tty")], error)

    def test_an_interrupted_call_is_made_again(self):
        # Every call of each kind on the terminal in turn, as many as a run
        # without faults makes of that kind at all (the opens of /dev/tty
        # and of the pty's own name among the opens).
        counts = self.clean_counts()
        for name, where in (("open", "/dev/"), ("tcgetattr", "tty"), ("ioctl", "tty"), ("fcntl", "tty"),
                            ("tcsetattr", "tty"), ("read", "tty"), ("write", "tty"), ("poll", "tty")):
            self.assertGreater(counts.get(name, 0), 0, name)
            for number in range(1, counts[name] + 1):
                with self.subTest(call=name, number=number):
                    self.expect_clean_run([fault(name, number, "EINTR", where=where)])

    def clean_counts(self):
        """How many calls of each name a run without faults makes."""
        path = os.path.join(self.case_root, "counts")
        status, _, err, _, _ = self.run_under([], counts=path)
        self.assertEqual((status, err), (NORMAL_END, b""))
        return syscall_faults.read_counts(path)

    def test_a_hang_up_is_no_failure(self):
        status, _, err, _, _ = self.run_under([], hang_up=True)
        self.assertEqual((status, err), (ENDED_BY_THE_TERMINAL, b""))

    def test_a_crash_gives_the_settings_back_though_their_change_fails_once(self):
        # The driver crashes once the count is typed; the last-resort
        # restore's change of the settings is the second.
        for error in ("EINTR", "EIO", "ENOMEM"):
            with self.subTest(error=error):
                status, transcript, err, before, after = self.run_under(
                    [fault("tcsetattr", 2, error, where="tty")], command=[DRIVER, "--crash", "abrt"])
                self.assertEqual(status, ExitStatus("signal", signal.SIGABRT), err)
                self.expect_given_back(transcript, before, after)


if __name__ == "__main__":
    run_cases(globals(), paths=["program", "driver", "shim"])
