#!/usr/bin/env python3
"""Two runs writing one "autograf.dat" or one --output: the output is locked
before it is emptied and to the end of the run, so a second run waits for
the first and the file is always one run's whole result. The test holds the
lock itself (fcntl.flock) to keep a run waiting: a batch run says so once on
standard error and ends on SIGINT and SIGTERM with the file untouched; in
the dialogue, in a real terminal (tmux), Ctrl+Z stops the waiting program
and `fg` resumes the wait, and Break ends it with status 0, nothing written.

    lock_test.py --program PATH [unittest options]
"""
import fcntl
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import signals_test  # noqa: E402
from common import Case  # noqa: E402
from run_checks import process_alive  # noqa: E402
from runner import run_cases  # noqa: E402

PROGRAM = None
TRIALS = 30
WAITING = b"autocor: out.dat: waiting for another run to finish\n"
HELD = b"the result of another run\r\n"
SETTLE = 0.3     # seconds for a run to reach its wait
TIMEOUT = 20


def series(seed, count):
    return ",".join(str((i * seed) % 997 - 498) for i in range(1, count + 1)).encode()


class HeldLock:
    """Another run's lock on `path`: an open file of the test's own, locked."""

    def __init__(self, path):
        self.file = open(path, "ab")
        fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)

    def release(self):
        if not self.file.closed:
            self.file.close()


class BatchRunsShareAnOutput(Case):
    def start(self, input_name, count, output="out.dat"):
        return subprocess.Popen([PROGRAM, "-n", str(count), "-i", input_name, "-o", output], cwd=self.dir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def alone(self, input_name, count):
        run = self.start(input_name, count, "alone.dat")
        _, errors = run.communicate(timeout=TIMEOUT)
        self.assertEqual((run.returncode, errors), (0, b""))
        return self.file("alone.dat")

    def test_two_runs_at_once_leave_exactly_one_runs_result(self):
        # Long enough that the two runs overlap: each writes some thousand lines.
        self.put("a.txt", series(7, 8000))
        self.put("b.txt", series(13, 6000))
        expected = {"a": self.alone("a.txt", 8000), "b": self.alone("b.txt", 6000)}
        self.assertNotEqual(expected["a"], expected["b"])
        for trial in range(TRIALS):
            with self.subTest(trial=trial):
                self.put("out.dat", HELD * 100)
                runs = [self.start("a.txt", 8000), self.start("b.txt", 6000)]
                errors = [run.communicate(timeout=TIMEOUT)[1] for run in runs]
                self.assertEqual([run.returncode for run in runs], [0, 0], errors)
                for text in errors:
                    self.assertIn(text, (b"", WAITING), "at most the line of the wait on standard error")
                result = self.file("out.dat")
                self.assertTrue(result in (expected["a"], expected["b"]),
                                "the file is neither run's result (%d bytes)" % len(result))

    def test_a_held_lock_keeps_the_run_waiting_idle_and_it_says_so_once(self):
        self.put("a.txt", series(7, 40))
        expected = self.alone("a.txt", 40)
        self.put("out.dat", HELD)
        held = HeldLock(self.path("out.dat"))
        self.addCleanup(held.release)
        run = self.start("a.txt", 40)
        self.addCleanup(lambda: run.poll() is None and run.kill())
        time.sleep(SETTLE)
        self.assertIsNone(run.poll(), "the run did not wait for the lock")
        before = signals_test.WaitsOnADataFile.cpu_ticks(run.pid)
        time.sleep(0.5)
        self.assertLessEqual(signals_test.WaitsOnADataFile.cpu_ticks(run.pid) - before, 5, "the wait is busy")
        self.assertEqual(self.file("out.dat"), HELD, "the waiting run touched the other run's file")
        held.release()
        _, errors = run.communicate(timeout=TIMEOUT)
        self.assertEqual((run.returncode, errors), (0, WAITING))
        self.assertEqual(self.file("out.dat"), expected)

    def test_sigint_and_sigterm_end_the_wait_with_the_file_untouched(self):
        self.put("a.txt", series(7, 40))
        for name, number in (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM)):
            with self.subTest(name):
                self.put("out.dat", HELD)
                held = HeldLock(self.path("out.dat"))
                run = self.start("a.txt", 40)
                time.sleep(SETTLE)
                run.send_signal(number)
                _, errors = run.communicate(timeout=TIMEOUT)
                held.release()
                self.assertEqual(run.returncode, 128 + number)
                self.assertTrue(errors.startswith(WAITING), errors)
                self.assertEqual(self.file("out.dat"), HELD)

    def test_an_output_that_cannot_be_locked_is_written_as_before(self):
        self.put("a.txt", series(7, 40))
        run = subprocess.run([PROGRAM, "-n", "40", "-i", "a.txt", "-o", "/dev/null"], cwd=self.dir,
                             capture_output=True, timeout=TIMEOUT)
        self.assertEqual((run.returncode, run.stderr), (0, b""))


class TheDialogueWaitsForTheLock(signals_test.SignalCase):
    """The dialogue run of a job shell, waiting to open "autograf.dat"."""

    # The waits' own checks, without their tests.
    cpu_ticks = staticmethod(signals_test.WaitsOnADataFile.cpu_ticks)
    shell_command = signals_test.WaitsOnADataFile.shell_command
    expect_stopped_by_ctrl_z = staticmethod(signals_test.WaitsOnADataFile.expect_stopped_by_ctrl_z)
    stop_and_resume = signals_test.WaitsOnADataFile.stop_and_resume

    def setUp(self):
        signals_test.PROGRAM = PROGRAM
        super().setUp()

    def test_ctrl_z_stops_the_wait_fg_resumes_it_and_break_ends_it_with_nothing_written(self):
        self.write_series(b"1,2,3,4,5,6,7,8")
        self.put("autograf.dat", HELD)
        held = HeldLock(self.path("autograf.dat"))
        self.addCleanup(held.release)
        run = self.start_in_shell()
        pid = self.run_from_the_shell(run, 8)
        run.wait_for_text("sigma  =")
        time.sleep(SETTLE)
        run.expect(process_alive(pid), "the program did not wait for the lock")
        screen = ["Number input points", "? 8", "S= 1", "S= 3"]
        before = self.cpu_ticks(pid)
        time.sleep(0.5)
        run.expect(self.cpu_ticks(pid) - before <= 5, "the wait for the lock is busy")
        self.stop_and_resume(run, pid, screen, "the lock of autograf.dat")
        run.expect(process_alive(pid), "the program ended after fg")
        run.send_bytes(b"\x1c")
        run.wait_until(lambda: not process_alive(pid), "the program to end on Break")
        self.shell_command(run, 'echo "status $?"', "ended")
        with open(self.path("ended")) as f:
            run.expect_equal(f.read(), "status 0\n", "the status the shell saw")
        run.expect_equal(self.file("autograf.dat"), HELD, "autograf.dat after Break")
        run.close()


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
