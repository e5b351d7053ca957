#!/usr/bin/env python3
"""SIGTERM, SIGHUP, every other signal that ends a process, and the Break
key at every stage of a run, in a real terminal (tmux): at the prompt, while
the series is read and while "autograf.dat" is written; and the Break key in
a shell script, which goes on. The terminal is given back, what was written
stays, the cursor stands at the start of a line of its own, and the exit
status tells how the run ended.

    signals_test.py --program PATH [unittest options]

To stop the program at a known point, "autocor.dat" or "autograf.dat" is a
FIFO that the test feeds or drains itself: the program waits in a read or a
write of it, and the test knows exactly what has passed.
"""
import array
import fcntl
import os
import random
import select
import shlex
import shutil
import signal
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_process import BatchRun  # noqa: E402
from common import NORMAL_END, Case, ExitStatus, open_fifo_writer, process_state  # noqa: E402
from run_checks import correlogram_lines, error_report, piece_boundaries, process_alive  # noqa: E402
from runner import run_cases  # noqa: E402
from tmux_harness import PaneRun  # noqa: E402

PROGRAM = None
BLOCK = 128                       # bytes of one read from the data file
ONES = b"1," * (BLOCK // 2)       # one block: 64 fields of 1
# The longest write of "autograf.dat", a whole line: the lag and the blanks
# to column 14, the longest coefficient ("-7.056759204715549E-003 "), CR LF.
LONGEST_LINE = 14 + 24 + 2
SERIES_POINTS = 16382             # 4096 lags
PROMPT_TIMEOUT = 20.0
STALL_GRACE = 5.0                 # an ended run ends in milliseconds
SYSCALL_READ, SYSCALL_WRITE, SYSCALL_POLL, SYSCALL_OPENAT, SYSCALL_PPOLL = 0, 1, 7, 257, 271   # x86-64

TERMINATING = (("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP))

# The other signals whose default action ends the process: an orderly end
# with 128 + N, as SIGTERM; and those whose default leaves a core image: the
# terminal given back, then the death by the signal.
ENDING = (("SIGUSR1", signal.SIGUSR1), ("SIGUSR2", signal.SIGUSR2), ("SIGALRM", signal.SIGALRM),
          ("SIGVTALRM", signal.SIGVTALRM), ("SIGPROF", signal.SIGPROF), ("SIGIO", signal.SIGIO),
          ("SIGPWR", signal.SIGPWR), ("SIGRTMIN", signal.SIGRTMIN),
          ("SIGRTMIN+5", signal.SIGRTMIN + 5), ("SIGRTMAX", signal.SIGRTMAX)) + \
    ((("SIGSTKFLT", signal.SIGSTKFLT),) if hasattr(signal, "SIGSTKFLT") else ())   # not on every architecture
CORE_DUMPING = (("SIGTRAP", signal.SIGTRAP), ("SIGSYS", signal.SIGSYS), ("SIGXCPU", signal.SIGXCPU))
ALL_ENDINGS = tuple((name, number, ExitStatus("exit", 128 + number)) for name, number in ENDING) + \
    tuple((name, number, ExitStatus("signal", number)) for name, number in CORE_DUMPING)


def bytes_waiting(fd):
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


def long_series():
    rng = random.Random(4096)
    return b",".join(str(rng.randint(-1000, 1000)).encode() for _ in range(SERIES_POINTS))


class SignalCase(Case):
    # The program a shell in the pane started: the shell's first child, once it has one.
    def program_pid(self, run):
        def started():
            try:
                with open("/proc/%d/task/%d/children" % (run.pid(), run.pid())) as f:
                    return bool(f.read().split())
            except OSError:
                return False
        run.wait_until(started, "the shell to start the program")
        with open("/proc/%d/task/%d/children" % (run.pid(), run.pid())) as f:
            return int(f.read().split()[0])

    def setUp(self):
        super().setUp()
        self.fds = set()
        self.addCleanup(self.release_all)

    def write_series(self, data):
        self.put("autocor.dat", data)

    def start_at_prompt(self, command=None):
        # No core image of a death by signal is left behind.
        command = command or ["sh", "-c", 'ulimit -c 0 && exec "$0"', PROGRAM]
        run = PaneRun(command, cwd=self.dir, timeout=PROMPT_TIMEOUT)
        self.addCleanup(run.close)
        run.start()
        # A program still held by a FIFO must not outlive the test.
        self.addCleanup(self.end_if_still_running, run)
        self.addCleanup(self.release_all)
        run.wait_for_row(0, "Number input points")
        run.wait_for_row(1, "?")
        return run

    @staticmethod
    def end_if_still_running(run):
        deadline = time.monotonic() + 2
        while process_alive(run.pid()) and time.monotonic() < deadline:
            time.sleep(0.01)
        if process_alive(run.pid()):
            os.kill(run.pid(), signal.SIGKILL)

    def type_count(self, run, count):
        run.send_literal(str(count))
        run.send_keys("Enter")

    def run_from_the_shell(self, run, count):
        """The program started from the shell of start_in_shell(), `count`
        typed at its prompt; its pid, killed at the end if still there."""
        run.send_literal('"$P"')
        run.send_keys("Enter")
        run.wait_for_row(1, "?")
        pid = self.program_pid(run)
        self.addCleanup(lambda: process_alive(pid) and os.kill(pid, signal.SIGKILL))
        self.type_count(run, count)
        return pid

    def finish(self, run, status):
        self.assertEqual(run.wait_exit(), status, run.dump())
        run.expect_terminal_restored()

    def expect_below_the_last_row(self, run):
        """The cursor at the start of the empty row below the dialogue's
        last row: where the shell goes on."""
        rows = run.rows()
        last = max(i for i, row in enumerate(rows) if row)
        run.expect_equal(rows[last + 1], "", "the row below the dialogue")
        run.expect_equal(run.cursor().position, (0, last + 1), "the cursor after the end")

    def output_files(self):
        return sorted(n for n in os.listdir(self.dir) if n.lower() == "autograf.dat")

    def stop_while_reading(self, deliver, command=None):
        """The series through a FIFO, one block of 64 fields at a time (see
        WhileTheSeriesIsRead); `deliver` acts with "S= 64" on the screen."""
        fifo = self.fifo("autocor.dat")
        run = self.start_at_prompt(command)
        self.type_count(run, 1000)
        writer = self.open_writer(run, fifo)
        os.write(writer, ONES)
        self.wait_for_text_while_running(run, "S= 64")
        deliver(run)
        try:
            os.write(writer, ONES)   # lets the run go on
        except BrokenPipeError:
            pass   # the signal interrupted the read and the program has closed the file
        self.release(writer)
        return run

    @staticmethod
    def wait_for_text_while_running(run, text):
        """wait_for_text, failing at once when the program ends first."""
        def shown():
            if text in "\n".join(run.rows()):
                return True
            if run.status() is not None:
                raise AssertionError("the program ended (%s) before it showed %r\n%s" % (run.status(), text, run.dump()))
            return False
        run.wait_until(shown, repr(text))

    # -- FIFOs -------------------------------------------------------------
    def fifo(self, name):
        os.mkfifo(self.path(name))
        return self.path(name)

    def open_writer(self, run, path):
        """The write end of the FIFO, once the program has opened it to read."""
        fd = open_fifo_writer(run, path)
        self.fds.add(fd)
        return fd

    def open_reader(self, path):
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.fds.add(fd)
        return fd

    def release(self, fd):
        self.fds.discard(fd)
        os.close(fd)

    def release_all(self):
        """Closes the FIFO ends still open, which lets a waiting program go on."""
        for fd in list(self.fds):
            self.release(fd)

    def wait_blocked_in(self, run, number, path=None, link=None):
        """Waits until the program's main thread sleeps in the system call
        `number` on the file `path` (or the descriptor whose /proc link reads
        `link`, as "pipe:[N]" for a pipe). A data file that is not a regular
        file waits in a poll (SYSCALL_POLL), whose list of descriptors lies
        in the program's memory: the file is then one the program holds."""
        pid = run.pid()
        target = link or os.path.realpath(path)
        numbers = (str(SYSCALL_POLL), str(SYSCALL_PPOLL)) if number == SYSCALL_POLL else (str(number),)
        # An open names its file by a path in the program's memory: only
        # the call is known.
        anywhere = number == SYSCALL_OPENAT

        def holds(fd):
            try:
                return os.readlink("/proc/%d/fd/%s" % (pid, fd)) == target
            except OSError:
                return False

        def blocked():
            if not process_alive(pid):
                raise AssertionError("the program ended instead of waiting in system call %d on %s\n%s"
                                     % (number, os.path.basename(target), run.dump()))
            try:
                with open("/proc/%d/syscall" % pid) as f:
                    words = f.read().split()
                if number == SYSCALL_POLL and words and words[0] in (str(SYSCALL_READ), str(SYSCALL_WRITE)) \
                        and run.process_state() == "S" and holds(int(words[1], 16)):
                    raise AssertionError("the program waits in system call %s on %s itself, deaf to the "
                                         "terminal and the signals, not in a poll\n%s"
                                         % (words[0], os.path.basename(target), run.dump()))
                if not words or words[0] not in numbers or run.process_state() != "S":
                    return False
                if anywhere:
                    return True
                if number == SYSCALL_POLL:
                    return any(holds(fd) for fd in os.listdir("/proc/%d/fd" % pid))
                return holds(int(words[1], 16))
            except (OSError, ValueError, IndexError):
                return False
        run.wait_until(blocked, "the program to wait in system call %d on %s" % (number, os.path.basename(target)))

    def drain(self, fd, run):
        """Everything the program writes into the FIFO until it closes it."""
        return self.read_until(fd, run, None, "the FIFO to be closed")

    def read_until(self, fd, run, enough, what, piece=1 << 16, timeout=PROMPT_TIMEOUT):
        """What the program writes into the pipe or FIFO `fd` until `enough`
        says so (None: until its end); the time out, or an end that comes
        first, fails naming `what`."""
        data = b""
        deadline = time.monotonic() + timeout
        while enough is None or not enough(data):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %s\n%s" % (what, run.dump()))
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(fd, piece)
            if not chunk:
                if enough is None:
                    return data
                raise AssertionError("the pipe ended before %s: %r\n%s" % (what, data[-200:], run.dump()))
            data += chunk
        return data

    def start_in_shell(self):
        """An interactive bash in the pane, its prompt "$ " on a cleared
        screen, the program's path in $P and its settings in the file
        "before"."""
        run = PaneRun(["bash", "--norc", "--noprofile", "-i"], cwd=self.dir, timeout=PROMPT_TIMEOUT)
        self.addCleanup(run.close)
        run.start()
        run.send_literal("P=%s; PS1='$ '; clear; stty -g > before" % shlex.quote(PROGRAM))
        run.send_keys("Enter")
        run.wait_for_row(0, "$")
        return run

    @staticmethod
    def check_prefix(data, whole, run):
        """`data`, what reached "autograf.dat", is the start of the complete
        correlogram `whole`, ends after a whole piece of a line, and is short
        of the end."""
        run.expect(data == whole[:len(data)], "what was written is the start of the correlogram")
        run.expect(len(data) in piece_boundaries(whole), "the file ends after a whole piece of a line")
        run.expect(len(data) < len(whole), "the run stopped before its end")

    def tty_input_waiting(self, run):
        fd = os.open(run.pane_tty(), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return bytes_waiting(fd)
        finally:
            os.close(fd)


class AtThePrompt(SignalCase):
    def test_terminating_signal_while_the_count_is_typed(self):
        cases = tuple((name, number, ExitStatus("exit", 128 + number)) for name, number in TERMINATING)
        for name, number, status in cases + ALL_ENDINGS:
            with self.subTest(signal=name):
                self.fresh_dir()
                self.write_series(b"1,2,3,4")
                run = self.start_at_prompt()
                run.send_literal("4")
                run.wait_for_row(1, "? 4")
                run.kill(number)
                self.finish(run, status)
                run.expect_equal(run.rows()[:3], ["Number input points", "? 4", ""], "the screen as it was left")
                run.expect_equal(run.cursor().position, (0, 2), "the cursor on the next line")
                run.expect_equal(self.output_files(), [], "no autograf.dat")


class FromAShellScript(SignalCase):
    """The program started by a plain sh script, in the script's own process
    group as a non-interactive shell starts it: no key of the dialogue
    signals the script, which goes on after the program has ended and writes
    the program's status where the shell's cursor stood."""

    SCRIPT = '#!/bin/sh\n"$1"\necho "status $?" > ended\necho "carried on"\n'

    def start_script_file(self):
        script = self.path("run.sh")
        with open(script, "w") as f:
            f.write(self.SCRIPT)
        os.chmod(script, 0o755)
        return script

    def start_script(self):
        return self.start_at_prompt([self.start_script_file(), PROGRAM])

    def expect_carried_on(self, run):
        self.assertEqual(run.wait_exit(), ExitStatus("exit", 0), run.dump())
        run.expect_terminal_restored()
        with open(self.path("ended")) as f:
            run.expect_equal(f.read(), "status 0\n", "the status the script saw")

    def test_break_at_the_prompt_ends_the_program_alone(self):
        run = self.start_script()
        run.send_literal("12")
        run.wait_for_row(1, "? 12")
        run.send_bytes(b"\x1c")
        self.expect_carried_on(run)
        run.expect_equal(run.rows()[:3], ["Number input points", "? 12", "carried on"],
                         "the script's line below the dialogue")

    def test_break_while_the_series_is_read_ends_the_program_alone(self):
        script = self.start_script_file()
        run = self.stop_while_reading(lambda run: run.send_bytes(b"\x1c"), [script, PROGRAM])
        self.expect_carried_on(run)
        run.expect_equal(run.rows()[22:], ["S= 64", "carried on", ""], "the script's line below the dialogue")

    def test_ctrl_c_is_a_key_and_kill_int_a_break(self):
        run = self.start_script()
        run.send_keys("C-c")
        run.send_literal("4")
        run.wait_for_row(1, "? 4")
        os.kill(self.program_pid(run), signal.SIGINT)
        self.expect_carried_on(run)
        run.expect_equal(run.rows()[:3], ["Number input points", "? 4", "carried on"],
                         "the script's line below the dialogue")


class UnderAJobControlShell(SignalCase):
    """The program as a job of an interactive shell, ended with `kill %1`
    while it is stopped or in the background (the shell sends SIGTERM, then
    SIGCONT to a stopped job): it ends with 143 at once, and leaves the
    terminal alone, which is the shell's by then; taking it again would only
    stop the process for good."""

    def wait_stopped(self, run, pid):
        run.wait_until(lambda: process_state(pid) == "T", "the program to stop")

    def stop_at_the_prompt(self, run):
        run.send_literal('"$P"')
        run.send_keys("Enter")
        run.wait_for_row(1, "?")
        run.send_keys("C-z")
        pid = self.program_pid(run)
        self.wait_stopped(run, pid)
        run.wait_for_text("Stopped")
        return pid

    def start_in_the_background(self, run):
        run.send_literal('"$P" &')
        run.send_keys("Enter")
        pid = self.program_pid(run)
        self.wait_stopped(run, pid)   # at its take-over of the terminal, by SIGTTOU
        return pid

    def stop_then_bg(self, run):
        pid = self.stop_at_the_prompt(run)
        run.send_literal("bg")
        run.send_keys("Enter")
        run.wait_for_text("&")
        time.sleep(0.2)
        self.wait_stopped(run, pid)   # in the background, at its taking of the terminal again
        return pid

    def test_kill_of_a_job_that_waits_for_the_terminal(self):
        for name, prepare in (("stopped by Ctrl+Z", self.stop_at_the_prompt),
                              ("started in the background", self.start_in_the_background),
                              ("stopped, then continued in the background", self.stop_then_bg)):
            with self.subTest(name):
                self.fresh_dir()
                run = self.start_in_shell()
                pid = prepare(run)
                self.addCleanup(lambda pid=pid: process_alive(pid) and os.kill(pid, signal.SIGKILL))
                # The job's end, waited for as long as it stays stopped (a
                # shell's wait returns at once for a stopped job).
                run.send_literal('p=$(jobs -p %1); kill %1; '
                                 'while [ "$(cut -d" " -f3 /proc/$p/stat)" = T ]; do sleep 0.05; done; '
                                 'wait $p; echo "status $?" > ended; stty -g > after; echo over')
                run.send_keys("Enter")
                run.wait_until(lambda: os.path.exists(self.path("ended")), "the shell to see the job end")
                # A row of its own: the typed command line holds "over" too.
                run.wait_until(lambda: "over" in run.rows(), "the shell's \"over\"")
                with open(self.path("ended")) as f:
                    run.expect_equal(f.read(), "status 143\n", "the status the shell saw")
                run.expect(not process_alive(pid), "the program has ended")
                with open(self.path("before")) as f, open(self.path("after")) as g:
                    run.expect_equal(g.read(), f.read(), "the shell's terminal settings")
                # The prompt follows "over" a moment later.
                run.wait_until(lambda: [row for row in run.rows() if row][-1:] != ["over"],
                               "the shell's prompt after \"over\"")
                rows = [row for row in run.rows() if row]
                run.expect_equal(rows[-2:], ["over", "$"], "the shell's prompt, nothing typed into it")
                run.close()


class WhileTheSeriesIsRead(SignalCase):
    """The series comes through a FIFO, one block of 64 fields at a time. A
    FIFO is read as its bytes arrive and the 64th field's comma ends the
    block, so every field of it is shown: with "S= 64" on the screen the
    program waits for the next block and shows no more until the test
    writes again."""

    def check_stopped_after_64(self, run, status):
        self.finish(run, status)
        sums = [row for row in run.rows() if row.startswith("S=")]
        run.expect_equal(sums[-1], "S= 64", "the last sum shown")
        run.expect("priemer=" not in "\n".join(run.rows()), "no mean shown")
        run.expect_equal(self.output_files(), [], "no autograf.dat")
        # The cursor stood at the start of the empty row below "S= 64": no
        # line is added, nothing scrolls.
        run.expect_equal(run.rows()[22:], ["S= 64", "", ""], "the last rows")
        self.expect_below_the_last_row(run)

    def test_terminating_signal(self):
        for name, number in TERMINATING:
            with self.subTest(signal=name):
                self.fresh_dir()
                run = self.stop_while_reading(lambda run: run.kill(number))
                self.check_stopped_after_64(run, ExitStatus("exit", 128 + number))

    def test_every_other_ending_signal(self):
        for name, number, status in ALL_ENDINGS:
            with self.subTest(signal=name):
                self.fresh_dir()
                run = self.stop_while_reading(lambda run: run.kill(number))
                self.check_stopped_after_64(run, status)

    def test_break_key(self):
        def press_break(run):
            # Typed while the program waits for the next block of the FIFO:
            # the wait watches the terminal too, and the run ends at once,
            # before the next line.
            run.send_bytes(b"\x1cx")
            run.wait_exit()
        run = self.stop_while_reading(press_break)
        self.check_stopped_after_64(run, NORMAL_END)
        run.expect_equal(self.tty_input_waiting(run), 0, "the keys typed ahead are discarded")


class WhileAutografIsWritten(SignalCase):
    """"autograf.dat" is a FIFO that the test does not read until the
    program waits in a write of it; then it sends the signal and reads all."""

    @classmethod
    def setUpClass(cls):
        # The whole correlogram, from a run into a plain file.
        cls.series = long_series()
        work = tempfile.mkdtemp(prefix="autocor-signals-")
        try:
            with open(os.path.join(work, "autocor.dat"), "wb") as f:
                f.write(cls.series)
            with PaneRun([PROGRAM], cwd=work, timeout=PROMPT_TIMEOUT) as run:
                run.wait_for_row(1, "?")
                run.send_literal("%d\r" % SERIES_POINTS)
                if run.wait_exit() != NORMAL_END:
                    raise AssertionError("the reference run failed\n" + run.dump())
            with open(os.path.join(work, "autograf.dat"), "rb") as f:
                cls.whole = f.read()
        finally:
            shutil.rmtree(work, ignore_errors=True)
        lines, tail = correlogram_lines(cls.whole)
        assert len(lines) == SERIES_POINTS // 4 + 1 and tail == b"", "the reference correlogram"

    def start_writing(self):
        self.write_series(self.series)
        fifo = self.fifo("autograf.dat")
        reader = self.open_reader(fifo)
        run = self.start_at_prompt()
        self.type_count(run, SERIES_POINTS)
        self.wait_blocked_in(run, SYSCALL_POLL, fifo)
        return run, reader, bytes_waiting(reader)

    def test_terminating_signal(self):
        for name, number in TERMINATING:
            with self.subTest(signal=name):
                self.fresh_dir()
                run, reader, waiting = self.start_writing()
                run.kill(number)
                data = self.drain(reader, run)
                self.finish(run, ExitStatus("exit", 128 + number))
                self.check_prefix(data, self.whole, run)
                # Only the write that waited at the signal got through, a
                # whole line as every write.
                run.expect(len(data) - waiting <= LONGEST_LINE,
                           "%d bytes waited at the signal, %d arrived" % (waiting, len(data)))
                run.expect(data.endswith(b"\r\n"), "whole lines: %r" % data[-50:])

    def test_reader_that_goes_away(self):
        # The write into a FIFO that nobody reads any more fails as a write:
        # an error report, not a death by SIGPIPE.
        run, reader, waiting = self.start_writing()
        data = os.read(reader, waiting)
        self.release(reader)
        status = run.wait_exit()
        run.expect_terminal_restored()
        report = error_report(run.rows())
        run.expect(report is not None, "an error report")
        run.expect_equal(status, ExitStatus("exit", report[0]), "the reported code is the exit status")
        self.check_prefix(data, self.whole, run)


class StalledFifo(SignalCase):
    """A FIFO that gives no more data, or takes none: the program waits in
    the system call, and a SIGTERM must end it all the same."""

    def test_sigterm_while_a_read_waits(self):
        fifo = self.fifo("autocor.dat")
        run = self.start_at_prompt()
        self.type_count(run, 1000)
        writer = self.open_writer(run, fifo)
        os.write(writer, ONES)
        run.wait_for_text("S= 64")
        self.wait_blocked_in(run, SYSCALL_POLL, fifo)
        run.kill(signal.SIGTERM)
        self.assertEqual(run.wait_exit(timeout=STALL_GRACE), ExitStatus("exit", 143), run.dump())
        run.expect_terminal_restored()

    def test_sigterm_while_a_write_waits(self):
        self.write_series(long_series())
        fifo = self.fifo("autograf.dat")
        self.open_reader(fifo)
        run = self.start_at_prompt()
        self.type_count(run, SERIES_POINTS)
        self.wait_blocked_in(run, SYSCALL_POLL, fifo)
        run.kill(signal.SIGTERM)
        self.assertEqual(run.wait_exit(timeout=STALL_GRACE), ExitStatus("exit", 143), run.dump())
        run.expect_terminal_restored()


class BatchRuns(SignalCase):
    """A batch run (--count, no terminal) at the same stages and while its
    standard output waits: SIGINT ends it as SIGTERM and SIGHUP do, with the
    files closed and 128 + the signal; a reader of standard output that goes
    away ends it quietly with 141. Nothing is ever written to standard error."""

    ENDING = (("SIGINT", signal.SIGINT),) + TERMINATING

    def start_batch(self, count, stdout=None):
        run = BatchRun([PROGRAM, "--count", str(count)], cwd=self.dir, stdout=stdout, timeout=PROMPT_TIMEOUT)
        self.addCleanup(run.close)
        self.addCleanup(self.release_all)
        return run

    def ended(self, run, status):
        self.assertEqual(run.wait_exit(timeout=STALL_GRACE), status, run.dump())
        run.expect_equal(run.stderr(), b"", "nothing on standard error")

    def pipe(self):
        reader, writer = os.pipe()
        self.fds.update((reader, writer))
        return reader, writer

    def test_signal_while_the_series_is_read(self):
        sums = b"".join(b"S= %d \n" % k for k in range(1, 65))
        for name, number in self.ENDING:
            with self.subTest(signal=name):
                self.fresh_dir()
                # Standard output a pipe: each line arrives as it ends.
                fifo = self.fifo("autocor.dat")
                lines, out = self.pipe()
                run = self.start_batch(1000, stdout=out)
                self.release(out)
                writer = self.open_writer(run, fifo)
                os.write(writer, ONES)
                shown = self.read_until(lines, run, lambda got: len(got) >= len(sums), "the 64 sums")
                self.wait_blocked_in(run, SYSCALL_POLL, fifo)
                run.kill(number)
                self.ended(run, ExitStatus("exit", 128 + number))
                run.expect_equal(shown + self.drain(lines, run), sums, "the sums shown")
                run.expect_equal(self.output_files(), [], "no autograf.dat")

    def test_signal_while_autograf_is_written(self):
        # Standard output a file: the lines gathered are written at the end.
        series = long_series()
        self.write_series(series)
        run = self.start_batch(SERIES_POINTS)
        self.ended(run, NORMAL_END)
        with open(self.path("autograf.dat"), "rb") as f:
            whole = f.read()
        for name, number in self.ENDING:
            with self.subTest(signal=name):
                self.fresh_dir()
                self.write_series(series)
                fifo = self.fifo("autograf.dat")
                reader = self.open_reader(fifo)
                run = self.start_batch(SERIES_POINTS)
                self.wait_blocked_in(run, SYSCALL_POLL, fifo)
                run.kill(number)
                data = self.drain(reader, run)
                self.ended(run, ExitStatus("exit", 128 + number))
                self.check_prefix(data, whole, run)
                run.expect_equal(run.stdout().count(b"\n"), SERIES_POINTS + 2, "every result line written")

    def test_signal_while_standard_output_waits(self):
        for name, number in self.ENDING:
            with self.subTest(signal=name):
                self.fresh_dir()
                self.write_series(long_series())
                reader, writer = self.pipe()
                run = self.start_batch(SERIES_POINTS, stdout=writer)
                self.release(writer)
                self.wait_blocked_in(run, SYSCALL_WRITE, link=os.readlink("/proc/self/fd/%d" % reader))
                run.kill(number)
                self.ended(run, ExitStatus("exit", 128 + number))
                shown = self.drain(reader, run)
                run.expect(shown.startswith(b"S= ") and shown.count(b"\n") < SERIES_POINTS, "some of the sums")
                run.expect_equal(self.output_files(), [], "no autograf.dat")

    def test_reader_of_standard_output_that_goes_away(self):
        # As `autocor --count 16382 | head -1`: the first line is read, then
        # the pipe closed; the next write ends the run (the sums alone fill
        # far more than a pipe holds). And a pipe closed before the start.
        self.write_series(long_series())
        reader, writer = self.pipe()
        run = self.start_batch(SERIES_POINTS, stdout=writer)
        self.release(writer)
        first = self.read_until(reader, run, lambda got: got.endswith(b"\n"), "the first line", piece=1)
        self.release(reader)
        self.ended(run, ExitStatus("exit", 141))
        run.expect_equal(first, b"S= " + long_series().split(b",")[0] + b" \n", "the first line")
        run.expect_equal(self.output_files(), [], "no autograf.dat")

        self.fresh_dir()
        self.write_series(b"1,2,3,4")
        reader, writer = self.pipe()
        self.release(reader)
        run = self.start_batch(4, stdout=writer)
        self.release(writer)
        self.ended(run, ExitStatus("exit", 141))
        run.expect_equal(self.output_files(), [], "no autograf.dat")


class WaitsOnADataFile(SignalCase):
    """The program waits on a FIFO: "autocor.dat" without a writer yet, or
    with a writer that writes nothing, or "autograf.dat" without a reader.
    Run as a job of an interactive shell: Ctrl+Z stops it with the terminal
    given back, `fg` resumes it with the screen drawn again and the wait
    going on; Break ends it as a normal end while it waits for its series
    and is ignored while it waits to write; and the wait uses no processor
    time."""

    CPU_WINDOW = 0.5          # seconds of waiting measured
    CPU_BUDGET = 5            # clock ticks (normally 100 a second) allowed in it

    @staticmethod
    def cpu_ticks(pid):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])   # utime + stime

    def shell_command(self, run, command, done):
        """Runs `command`, which writes the file `done`, in the shell; it is
        written under another name first, so that once it is there it is
        whole."""
        line = "%s > %s.part && mv %s.part %s" % (command, done, done, done)
        run.send_literal(line)
        run.send_keys("Enter")
        run.wait_until(lambda: os.path.exists(self.path(done)), "the shell to run: " + line)

    def start_waiting(self, run, which):
        """The program started from the shell, at its wait `which`; returns
        its pid and what holds the other end of the FIFO."""
        held = None
        if which == "autograf.dat without a reader":
            self.write_series(b"1,2,3,4,5,6,7,8")
            fifo = self.fifo("autograf.dat")
        else:
            fifo = self.fifo("autocor.dat")
        pid = self.run_from_the_shell(run, 8)
        if which == "autocor.dat without a writer":
            self.wait_blocked_in(run_of(pid, run), SYSCALL_POLL, fifo)
        elif which == "autocor.dat with a writer that writes nothing":
            held = self.open_writer(run_of(pid, run), fifo)
            self.wait_blocked_in(run_of(pid, run), SYSCALL_POLL, fifo)
        else:
            run.wait_for_text("sigma  =")
            self.wait_blocked_in(run_of(pid, run), SYSCALL_OPENAT, fifo)
        return pid, fifo, held

    def expect_idle(self, run, pid):
        before = self.cpu_ticks(pid)
        time.sleep(self.CPU_WINDOW)
        used = self.cpu_ticks(pid) - before
        run.expect(used <= self.CPU_BUDGET, "%d clock ticks used in %.1f s of waiting" % (used, self.CPU_WINDOW))

    @staticmethod
    def expect_stopped_by_ctrl_z(run, pid, which):
        """Ctrl+Z stopped the program (state T in /proc/PID/stat) and gave the
        shell its prompt back, within STALL_GRACE; otherwise a failure that
        says which of the two is missing and what the program does."""
        deadline = time.monotonic() + STALL_GRACE
        while process_state(pid) != "T" and time.monotonic() < deadline:
            time.sleep(0.01)
        state = process_state(pid)
        if state != "T":
            try:
                with open("/proc/%d/syscall" % pid) as f:
                    call = f.read().split()[0]
            except (OSError, IndexError):
                call = "unknown"
            raise AssertionError("Ctrl+Z while the program waits on %s: it is not stopped %.0f s later (state %s, "
                                 "system call %s)\n%s" % (which, STALL_GRACE, state, call, run.dump()))

        def prompt_back():
            rows = [row for row in run.rows() if row]
            return len(rows) >= 2 and "Stopped" in rows[-2] and rows[-1] == "$"
        deadline = time.monotonic() + STALL_GRACE
        while not prompt_back() and time.monotonic() < deadline:
            time.sleep(0.01)
        if not prompt_back():
            raise AssertionError("Ctrl+Z while the program waits on %s: the program is stopped, but the shell's "
                                 "\"Stopped\" line and its prompt are not shown\n%s" % (which, run.dump()))

    def stop_and_resume(self, run, pid, screen, which):
        run.send_keys("C-z")
        self.expect_stopped_by_ctrl_z(run, pid, which)
        self.shell_command(run, "stty -g", "during")
        with open(self.path("before")) as f, open(self.path("during")) as g:
            run.expect_equal(g.read(), f.read(), "the shell's terminal settings while the program is stopped")
        run.send_literal("clear; fg")
        run.send_keys("Enter")
        run.wait_until(lambda: run_of(pid, run).process_state() == "S", "the program to go on after fg")
        run.wait_until(lambda: run.rows()[:len(screen)] == screen, "the screen drawn again after fg")

    def test_ctrl_z_break_and_no_processor_time_in_every_wait(self):
        for which in ("autocor.dat without a writer", "autocor.dat with a writer that writes nothing",
                      "autograf.dat without a reader"):
            with self.subTest(which):
                self.fresh_dir()
                run = self.start_in_shell()
                pid, fifo, held = self.start_waiting(run, which)
                output = which.startswith("autograf.dat")
                screen = ["Number input points", "? 8"] + (["S= 1", "S= 3"] if output else [])
                run.expect_equal(run.rows()[:len(screen)], screen, "the screen at the wait")
                self.expect_idle(run, pid)
                self.stop_and_resume(run, pid, screen, which)
                self.expect_idle(run, pid)
                run.send_bytes(b"\x1c")
                if output:
                    # Ignored: the program still waits for a reader, then
                    # writes the whole correlogram.
                    time.sleep(0.3)
                    run.expect(process_alive(pid), "the program still waits after Break")
                    data = self.drain(self.open_reader(fifo), run)
                    lines, tail = correlogram_lines(data)
                    run.expect_equal((len(lines), tail), (3, b""), "the lags of autograf.dat")
                run.wait_until(lambda: not process_alive(pid), "the program to end")
                self.shell_command(run, 'echo "status $?"', "ended")
                with open(self.path("ended")) as f:
                    run.expect_equal(f.read(), "status 0\n", "the status the shell saw")
                if not output:
                    run.expect_equal(self.output_files(), [], "no autograf.dat")
                    run.expect("S=" not in "\n".join(run.rows()), "no sum shown")
                if held is not None:
                    self.release(held)
                run.close()

    def test_break_ends_a_series_of_endless_blanks(self):
        # A writer that sends blanks as fast as the program takes them: no
        # field ever ends, the program reads on; Break ends it.
        fifo = self.fifo("autocor.dat")
        run = self.start_at_prompt()
        self.type_count(run, 4)
        writer = self.open_writer(run, fifo)
        os.set_blocking(writer, False)
        blanks = b" " * 4096
        stop = time.monotonic() + PROMPT_TIMEOUT
        pressed = False
        while run.status() is None and time.monotonic() < stop:
            try:
                os.write(writer, blanks)
            except BlockingIOError:
                time.sleep(0.001)
            except BrokenPipeError:
                break
            if not pressed and time.monotonic() > stop - PROMPT_TIMEOUT + 0.3:
                run.send_bytes(b"\x1c")
                pressed = True
        self.release(writer)
        self.finish(run, NORMAL_END)
        run.expect("S=" not in "\n".join(run.rows()), "no sum shown")
        run.expect_equal(self.output_files(), [], "no autograf.dat")


def run_of(pid, run):
    """`run` with its pid replaced by the program's (started by the shell of the pane)."""
    class Program:
        def pid(self):
            return pid

        def process_state(self):
            return process_state(pid)

        def status(self):
            return None if process_alive(pid) else "ended"

        def dump(self):
            return run.dump()
    program = Program()
    program.wait_until = run.wait_until
    return program


class WaitsShowTheScreen(SignalCase):
    """While the program waits in a read or a write of a FIFO, the screen
    shows every line up to the wait, however fast they came."""

    def test_every_line_before_a_read_that_waits_is_shown(self):
        fifo = self.fifo("autocor.dat")
        run = self.start_at_prompt()
        self.type_count(run, 10)
        writer = self.open_writer(run, fifo)
        os.write(writer, b"1,2,3,4,5,".ljust(BLOCK))   # a whole block: a short one would be the end
        self.wait_blocked_in(run, SYSCALL_POLL, fifo)
        run.wait_for_row(6, "S= 15")
        run.expect_equal(run.rows()[2:8], ["S= 1", "S= 3", "S= 6", "S= 10", "S= 15", ""], "the lines up to the wait")
        os.write(writer, b"6,7,8,9,10")
        self.release(writer)
        self.finish(run, NORMAL_END)
        run.expect_equal(run.row(11), "S= 55", "the rest once the data came")

    def test_the_results_are_shown_before_a_write_that_waits(self):
        self.write_series(long_series())
        fifo = self.fifo("autograf.dat")
        reader = self.open_reader(fifo)
        run = self.start_at_prompt()
        self.type_count(run, SERIES_POINTS)
        self.wait_blocked_in(run, SYSCALL_POLL, fifo)
        run.wait_for_text("sigma  =", row=22)
        run.expect(run.row(21).startswith("priemer="), "the mean above sigma")
        self.drain(reader, run)
        self.finish(run, NORMAL_END)


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
