#!/usr/bin/env python3
"""Streams read as they arrive: a pipe or a FIFO whose writer keeps it open
after the last field, and a terminal (tmux) where the series is typed. Each
"S=" line comes as soon as its field is complete, and the run ends as soon
as its last field is, before the writer closes; the results are those of
the same bytes read as a file.

    stream_test.py --program PATH [unittest options]
"""
import os
import select
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import NORMAL_END, Case  # noqa: E402
from run_checks import need  # noqa: E402
from runner import run_cases  # noqa: E402
from tmux_harness import PaneRun  # noqa: E402

PROGRAM = None
PROMPT = 2.0     # seconds a complete field may take to show
TIMEOUT = 20


class AWriterThatKeepsThePipeOpen(Case):
    def start(self, *arguments, stdin=subprocess.PIPE):
        return subprocess.Popen([PROGRAM, *arguments], cwd=self.dir, stdin=stdin, stdout=subprocess.PIPE, bufsize=0,
                                stderr=subprocess.PIPE)

    def line_within(self, run, what):
        ready, _, _ = select.select([run.stdout], [], [], PROMPT)
        self.assertTrue(ready, "no line within %.0f s: %s" % (PROMPT, what))
        return run.stdout.readline()

    def as_a_file(self, data, count):
        self.put("series.txt", data)
        run = subprocess.run([PROGRAM, "-n", str(count), "-i", "series.txt", "-o", "file.out"], cwd=self.dir,
                             capture_output=True, timeout=TIMEOUT)
        return run.returncode, run.stdout, run.stderr, self.file("file.out")

    def test_each_sum_shows_once_its_field_is_complete_and_the_run_ends_with_the_last(self):
        cases = (
            ("lines ended by LF", [b"1\n", b"2\n", b"3\n", b"4\n"]),
            ("lines ended by CR LF, the LF late", [b"1\r", b"\n2\r", b"\n3\r", b"\n4\r"]),
            ("blanks", [b"1 ", b"2 ", b"3 ", b"4 "]),
            ("commas, the last field ended by its comma", [b"1,", b"2,", b"3,", b"4,"]),
        )
        for what, pieces in cases:
            with self.subTest(what):
                expected = self.as_a_file(b"".join(pieces), 4)
                run = self.start("-n", "4", "-i", "-", "-o", "stream.out")
                lines = b""
                for piece in pieces:
                    run.stdin.write(piece)
                    run.stdin.flush()
                    lines += self.line_within(run, "the S= line after %r" % piece)
                started = time.monotonic()
                status = run.wait(timeout=PROMPT)  # the pipe is still open
                self.assertLess(time.monotonic() - started, PROMPT)
                out, errors = run.communicate()
                run.stdin.close()
                self.assertEqual((status, lines + out, errors, self.file("stream.out")), expected)

    def test_a_fifo_with_a_writer_that_stays(self):
        os.mkfifo(self.path("series.fifo"))
        run = self.start("-n", "10", "-i", "series.fifo", "-o", "fifo.out", stdin=subprocess.DEVNULL)
        writer = os.open(self.path("series.fifo"), os.O_WRONLY)
        try:
            os.write(writer, b"".join(b"%d\n" % i for i in range(1, 11)))
            self.assertEqual(run.wait(timeout=PROMPT), 0)
        finally:
            os.close(writer)
        out, errors = run.communicate()
        self.assertEqual((0, out, errors, self.file("fifo.out")),
                         self.as_a_file(b"".join(b"%d\n" % i for i in range(1, 11)), 10))


class AtATerminal(Case):
    def test_a_line_typed_with_enter_gives_the_results_without_ctrl_d(self):
        need(self, "tmux")
        with PaneRun([PROGRAM, "-n", "3", "-i", "-", "-o", "typed.out"], cwd=self.dir) as run:
            run.start()
            run.send_literal("1 2 3")
            run.send_keys("Enter")
            run.wait_for_text("sigma  =")
            self.assertEqual(run.wait_exit(), NORMAL_END, run.dump())
        self.assertEqual(self.file("typed.out"), self.as_file())

    def as_file(self):
        self.put("typed.txt", b"1 2 3\n")
        subprocess.run([PROGRAM, "-n", "3", "-i", "typed.txt", "-o", "file.out"], cwd=self.dir, check=True,
                       capture_output=True, timeout=TIMEOUT)
        return self.file("file.out")


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
