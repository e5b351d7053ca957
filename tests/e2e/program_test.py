#!/usr/bin/env python3
"""The whole program in a real terminal (tmux): the dialogue, the files, the
error reports and the exit status of every road of a run.

    program_test.py --program PATH [unittest options]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import ExitStatus, PaneRun, run_cases  # noqa: E402

PROGRAM = None
NORMAL_END = ExitStatus("exit", 0)

# The worked example: 1, 2, 3, 4.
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
EXAMPLE_OUTPUT = (b" 0 " + b" " * 11 + b" 1 \r\n" +
                  b" 1 " + b" " * 11 + b" .3333333134651184 \r\n")


class ProgramCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="autocor-run-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def series(self, data, name="autocor.dat"):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def output(self):
        path = os.path.join(self.dir, "autograf.dat")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def start(self, command=None, width=80, height=25, env=None):
        run = PaneRun(command or [PROGRAM], width=width, height=height, env=env, cwd=self.dir)
        self.addCleanup(run.close)
        run.start()
        return run

    def answer(self, typed, **kwargs):
        """Starts the program, types `typed` and Enter at the prompt."""
        run = self.start(**kwargs)
        run.wait_for_row(1, "?")
        run.wait_for_cursor(2, 1, visible=True)
        if typed:
            run.send_literal(typed)
            run.wait_for_row(1, "? " + typed.rstrip())
        run.send_keys("Enter")
        return run

    def ends(self, run, status):
        run.expect_equal(run.wait_exit(), status, "exit status")
        run.expect_terminal_restored()

    def reports(self, run, code, location):
        """The run ended with the report of `code` at `location`; returns the
        row it stands on."""
        self.ends(run, ExitStatus("exit", code))
        rows = run.rows()
        report = "Error %d  at pgm-ctr: %d" % (code, location)
        found = [i for i, row in enumerate(rows) if row == report]
        run.expect(found, "the report %r" % report)
        run.expect_equal(rows[found[0] - 1], "", "an empty line before the report")
        # No line end after the report on the screen; the shell goes on at
        # the start of the next line.
        run.expect_equal(run.rows()[found[0] + 1], "", "nothing after the report")
        run.expect_equal(run.cursor().position, (0, found[0] + 1), "cursor after the report")
        return found[0]


class NormalRuns(ProgramCase):
    def test_worked_example_screen_and_file(self):
        self.series("1,2,3,4")
        run = self.answer("4")
        self.ends(run, NORMAL_END)
        run.expect_equal(run.rows()[:8], EXAMPLE_ROWS, "the dialogue")
        run.expect_equal(run.rows()[8:], [""] * 17, "nothing below it")
        run.expect_equal((run.cursor().x, run.cursor().y), (0, 8), "the cursor below the sigma line")
        self.assertEqual(self.output(), EXAMPLE_OUTPUT)

    def test_fractional_count_reads_the_rounded_count_and_divides_by_the_fraction(self):
        self.series("1,2,3")
        run = self.answer("2.5")
        self.ends(run, NORMAL_END)
        rows = run.rows()
        run.expect_equal(rows[2:5], ["S= 1", "S= 3", "priemer= 1.200000047683716"], "two sums, the mean 3 / 2.5")
        self.assertEqual(self.output(), b" 0 " + b" " * 11 + b" 1 \r\n")

    def test_extra_numbers_are_ignored_and_an_old_output_is_replaced(self):
        self.series("1\r\n2\r\n3\r\n4\r\n99\r\n98\r\n")
        self.series(b"old contents, longer than the new ones " * 10, "autograf.dat")
        run = self.answer("4")
        self.ends(run, NORMAL_END)
        run.expect_equal(run.rows()[:8], EXAMPLE_ROWS, "the dialogue")
        self.assertEqual(self.output(), EXAMPLE_OUTPUT)

    def test_minus_one_reads_nothing_and_writes_an_empty_file(self):
        self.series("")
        run = self.answer("-1")
        self.ends(run, NORMAL_END)
        run.expect_equal(run.rows()[2:4], ["priemer= 0", "sigma  = 0"], "zeros")
        self.assertEqual(self.output(), b"")

    def test_variable_87_that_says_nothing_detects_the_coprocessor(self):
        self.series("1,2,3,4")
        run = self.answer("4", env={"87": "no"})
        self.ends(run, NORMAL_END)
        self.assertEqual(self.output(), EXAMPLE_OUTPUT)

    def test_a_long_series_scrolls_and_row_24_stays_blank(self):
        values = list(range(1, 41))
        self.series(",".join(map(str, values)))
        run = self.answer("40")
        self.ends(run, NORMAL_END)
        sums = ["S= %d" % sum(values[:k]) for k in range(1, 41)]
        dialogue = ["Number input points", "? 40"] + sums + ["priemer= 20.5", "sigma  = 1.848422765731812"]
        # The window is rows 0-23: the last 23 lines of the dialogue and the
        # cursor on the blank row 23; row 24 never takes part.
        rows = run.rows()
        run.expect_equal(rows[:23], dialogue[-23:], "the end of the dialogue")
        run.expect_equal(rows[23:], ["", ""], "rows 23 and 24")
        run.expect_equal((run.cursor().x, run.cursor().y), (0, 23), "cursor")
        self.assertEqual(len(self.output().split(b"\r\n")), 40 // 4 + 2)


class ErrorRuns(ProgramCase):
    def test_roads_that_end_with_a_report(self):
        cases = [
            # typed, series, code, location, rows before the report, output
            ("3", "1,2", 62, 703, ["S= 1", "S= 3"], None),
            ("1", "7", 11, 808, ["S= 7"], None),
            ("", "7", 11, 801, [], None),
            ("many", "7", 11, 801, [], None),
            ("4", "5,5,5,5", 11, 1209, ["S= 5", "S= 10", "S= 15", "S= 20", "priemer= 5", "sigma  = 0"], b""),
            ("16383", "1", 7, 401, [], None),
            ("32767.5", "1", 6, 405, [], None),
            ("2", "3e38,3e38", 6, 705, ["S= 3.000000005497756E+038"], None),
            ("1e39", "1", 6, 301, [], None),
            ("2", "1,3.5e38", 6, 704, ["S= 1"], None),
            ("3", "-3e38,3e38,3e38", 6, 804,
             ["S=-3.000000005497756E+038", "S= 0", "S= 3.000000005497756E+038"], None),
            ("2", "1e20,-1e20", 6, 805, ["S= 1.000000020040877E+020", "S= 0"], None),
            ("2", "1.5e19,-1.5e19", 6, 806, ["S= 1.500000052051549E+019", "S= 0"], None),
        ]
        for typed, data, code, location, before, output in cases:
            with self.subTest(typed=typed, data=data):
                self.setUp()
                self.series(data)
                run = self.answer(typed)
                at = self.reports(run, code, location)
                rows = run.rows()
                run.expect_equal(rows[2:at - 1], before, "the dialogue before the report")
                self.assertEqual(self.output(), output)

    def test_a_report_on_the_last_row_scrolls_the_terminal_for_the_shell(self):
        # On a terminal of 24 rows the report lands on its last row; the
        # step to a fresh line scrolls the whole terminal up by one.
        self.series(",".join(str(i) for i in range(1, 31)))
        run = self.answer("31", height=24)
        at = self.reports(run, 62, 703)
        run.expect_equal(at, 22, "the report one row up")
        run.expect_equal(run.rows()[at - 2], "S= 465", "the last sum above the empty line")

    def test_missing_series_leaves_an_old_output_untouched(self):
        self.series(b"keep me\r\n", "autograf.dat")
        run = self.answer("3")
        at = self.reports(run, 53, 601)
        run.expect_equal(at, 3, "the report after the prompt line and an empty line")
        self.assertEqual(self.output(), b"keep me\r\n")

    def test_too_few_numbers_leave_an_old_output_untouched(self):
        self.series("1,2")
        self.series(b"keep me\r\n", "autograf.dat")
        self.reports(self.answer("3"), 62, 703)
        self.assertEqual(self.output(), b"keep me\r\n")

    def test_a_full_disk_in_the_output_stage_keeps_what_was_written(self):
        values = [((i * 7919) % 101) - 50 for i in range(400)]
        self.series(",".join(map(str, values)))
        run = self.answer("400")
        self.ends(run, NORMAL_END)
        complete = self.output()
        self.assertEqual(len(complete.split(b"\r\n")), 400 // 4 + 2)
        # The same run with the file size limited to 1024 bytes: the writes
        # stop there with error 61 and the file keeps exactly those bytes.
        os.remove(os.path.join(self.dir, "autograf.dat"))
        # SIGXFSZ as a shell leaves it (Python itself ignores it).
        limit = [sys.executable, "-c", "import os, resource, signal, sys; "
                 "signal.signal(signal.SIGXFSZ, signal.SIG_DFL); "
                 "resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024)); os.execv(sys.argv[1], sys.argv[1:])"]
        run = self.answer("400", command=limit + [PROGRAM])
        self.ends(run, ExitStatus("exit", 61))
        run.expect(any(r.startswith("Error 61  at pgm-ctr: 121") for r in run.rows()), "error 61 at a write")
        self.assertEqual(self.output(), complete[:1024])


class StartAndEnd(ProgramCase):
    def test_variable_87_false_stops_before_anything(self):
        for value in ("F", "false", "f"):
            with self.subTest(value=value):
                self.setUp()
                self.series("1,2,3,4")
                run = self.start(env={"87": value})
                self.ends(run, ExitStatus("exit", 1))
                run.expect_equal(run.rows()[0], "Missing numeric co-processor", "the message where the cursor was")
                run.expect_equal(run.cursor().position, (0, 1), "the cursor on the next line")
                self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat"])

    def test_variable_87_true_runs(self):
        self.series("1,2,3,4")
        self.ends(self.answer("4", env={"87": "Yes"}), NORMAL_END)
        self.assertEqual(self.output(), EXAMPLE_OUTPUT)

    def test_break_while_typing_ends_normally_and_writes_nothing(self):
        self.series("1,2,3,4")
        run = self.start()
        run.wait_for_cursor(2, 1, visible=True)
        run.send_literal("12")
        run.wait_for_row(1, "? 12")
        run.send_bytes(b"\x1c")
        self.ends(run, NORMAL_END)
        run.expect_equal(run.rows()[:3], ["Number input points", "? 12", ""], "the typed text stays")
        run.expect_equal(run.cursor().position, (0, 2), "cursor on the line below the typed text")
        self.assertIsNone(self.output())

    def test_too_small_terminal_gets_one_line_and_nothing_else(self):
        self.series("1,2,3,4")
        run = self.start(width=39, height=25)
        self.ends(run, ExitStatus("exit", 1))
        screen = "\n".join(run.rows())
        run.expect("autocor:" in screen and "40 x 24" in screen, "the message")
        self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat"])

    def test_no_controlling_terminal_is_a_message_on_standard_error(self):
        self.series("1,2,3,4")
        done = subprocess.run(["setsid", "-w", PROGRAM], cwd=self.dir, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
        self.assertIn("autocor:", done.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat"])


if __name__ == "__main__":
    run_cases(paths=["program"], into=globals())
