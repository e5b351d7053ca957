#!/usr/bin/env python3
"""The whole program in a real terminal (tmux): the dialogue, the files, the
error reports and the exit status of every road of a run; and the same roads
as batch runs (--count), with no terminal at all, with the command line.

    program_test.py --program PATH [unittest options]
"""
import fcntl
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import termios

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_process import BatchRun, run_batch  # noqa: E402
from common import (EXAMPLE_OUTPUT, EXAMPLE_RESULT_BYTES, EXAMPLE_RESULTS, EXAMPLE_ROWS, NORMAL_END, Case,  # noqa: E402
                    ExitStatus, Feeder, open_fifo_writer, read_file, report_line, report_text, result_bytes,
                    warnings)
from runner import run_cases  # noqa: E402
from tmux_harness import PaneRun  # noqa: E402

PROGRAM = None


class Road:
    """One road of a run: the typed count, "autocor.dat", the result lines
    as the dialogue writes them (each ends with the blank of its number
    text), the report (code, location) or None for a normal end,
    "autograf.dat" afterwards (None: not there), and the words a batch run
    writes after the report (at a normal end: its warning)."""

    def __init__(self, typed, series, results, report, output, words=None):
        self.typed, self.series, self.results, self.report, self.output = typed, series, results, report, output
        self.words = words

    def status(self):
        return ExitStatus("exit", self.report[0] if self.report else 0)

    def __repr__(self):
        return "Road(%r, %r)" % (self.typed, self.series)


ROADS = [
    Road("4", "1,2,3,4", EXAMPLE_RESULTS, None, EXAMPLE_OUTPUT),
    Road("2.5", "1,2,3", ["S= 1 ", "S= 3 ", "priemer= 1.200000047683716 ", "sigma  = .4258325099945068 "], None,
         b" 0 " + b" " * 11 + b" 1 \r\n"),
    Road("-1", "", ["priemer= 0 ", "sigma  = 0 "], None, b"",
         "no point was read (the point count is -1): autograf.dat is left empty"),
    Road("3", "1,2", ["S= 1 ", "S= 3 "], (62, 703), None, "autocor.dat holds 2 numbers; 3 were asked for"),
    Road("1", "7", ["S= 7 "], (11, 808), None, "the sigma divides by n(n - 1), which is 0 (the point count is 1)"),
    Road("", "7", [], (11, 801), None, "the mean of no points divides 0 by 0 (the point count is 0)"),
    Road("many", "7", [], (11, 801), None, "the mean of no points divides 0 by 0 (the point count is 0)"),
    Road("1E-10", "7", [], (11, 801), None,
         "the mean of no points divides 0 by 0 (the point count is 1.000000013351432E-010)"),
    Road("4", "5,5,5,5", ["S= 5 ", "S= 10 ", "S= 15 ", "S= 20 ", "priemer= 5 ", "sigma  = 0 "], (11, 1209), b"",
         "the series is constant (its variance is 0)"),
    Road("16383", "1", [], (7, 401), None, "16383 points asked for; at most 16382"),
    Road("32767.5", "1", [], (6, 405), None, "32767.5 points asked for; at most 16382"),
    Road("2", "3e38,3e38", ["S= 3.000000005497756E+038 "], (6, 705), None,
         "the running sum at point 2 is beyond the range of a single"),
    Road("1e39", "1", [], (6, 301), None, 'the point count "1e39" is beyond the range of a single'),
    Road("2", "1,3.5e38", ["S= 1 "], (6, 704), None, 'autocor.dat: field 2 "3.5e38" is beyond the range of a single'),
    Road("3", "-3e38,3e38,3e38", ["S=-3.000000005497756E+038 ", "S= 0 ", "S= 3.000000005497756E+038 "], (6, 804), None,
         "a deviation from the mean is beyond the range of a single"),
    Road("2", "1e20,-1e20", ["S= 1.000000020040877E+020 ", "S= 0 "], (6, 805), None,
         "a squared deviation is beyond the range of a single"),
    Road("2", "1.5e19,-1.5e19", ["S= 1.500000052051549E+019 ", "S= 0 "], (6, 806), None,
         "the sum of squared deviations is beyond the range of a single"),
    Road("3", None, [], (53, 601), None, "autocor.dat: No such file or directory"),
]


# Runs the rest of its command line with the file size limited to 1024 bytes,
# and SIGXFSZ as a shell leaves it (Python itself ignores it).
FILE_SIZE_LIMITED = [sys.executable, "-c", "import os, resource, signal, sys; "
                     "signal.signal(signal.SIGXFSZ, signal.SIG_DFL); "
                     "resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024)); os.execv(sys.argv[1], sys.argv[1:])"]
SERIES_400 = ",".join(str(((i * 7919) % 101) - 50) for i in range(400))


def piece_at(output, byte):
    """The location of the piece of a line of "autograf.dat" (the lag, the
    blanks to column 14, the coefficient, the line end) that holds byte
    `byte` of the whole file `output`."""
    start = 0
    for line in output.split(b"\r\n")[:-1]:
        if byte < start + len(line) + 2:
            offset = byte - start
            lag_end = line.index(b" ", 1) + 1
            return 1210 if offset < lag_end else 1211 if offset < 14 else 1212 if offset < len(line) else 1213
        start += len(line) + 2
    raise AssertionError("byte %d lies beyond the file's %d" % (byte, len(output)))


def whole_lines(output, limit):
    """The bytes of "autograf.dat" `output` up to its last line end within
    the first `limit`: what a run whose writes stop there leaves."""
    return output[:output.rfind(b"\r\n", 0, limit) + 2]


class ProgramCase(Case):
    def series(self, data, name="autocor.dat"):
        """Writes "autocor.dat" (or `name`); None writes nothing."""
        self.put(name, data)

    def output(self):
        return self.file("autograf.dat")

    def start(self, command=None, width=80, height=25, env=None, prefill=None):
        run = PaneRun(command or [PROGRAM], width=width, height=height, env=env, cwd=self.dir, prefill=prefill)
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

    def wears_the_terminals_colours(self, run):
        """No cell of the final screen has a colour of its own: the dialogue
        is shown in the terminal's default colours."""
        coloured = [(number, cell) for number, row in enumerate(run.cells()) for cell in row
                    if (cell.fg, cell.bg) != ("default", "default")]
        run.expect(not coloured, "cells with colours of their own: %r" % coloured[:5])

    def reports(self, run, code, location):
        """The run ended with the report of `code` at `location`; returns the
        row it stands on."""
        self.ends(run, ExitStatus("exit", code))
        rows = run.rows()
        report = report_text(code, location)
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
        self.wears_the_terminals_colours(run)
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
        self.wears_the_terminals_colours(run)
        self.assertEqual(len(self.output().split(b"\r\n")), 40 // 4 + 2)


class ErrorRuns(ProgramCase):
    def test_every_road_of_a_run(self):
        for road in ROADS:
            with self.subTest(road=road):
                self.fresh_dir()
                self.series(road.series)
                run = self.answer(road.typed)
                # The screen is read once the run has ended, never before.
                if road.report:
                    at = self.reports(run, *road.report)
                    shown = run.rows()[2:at - 1]
                else:
                    self.ends(run, NORMAL_END)
                    shown = run.rows()[2:2 + len(road.results)]
                run.expect_equal(shown, [line.rstrip() for line in road.results], "the result lines")
                self.assertEqual(self.output(), road.output)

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

    def test_an_output_that_is_the_series_is_refused_with_both_untouched(self):
        # "autograf.dat" a link to "autocor.dat": once opened it is found to
        # be the series, and the run ends before emptying it.
        self.series("1,2,3,4")
        os.symlink("autocor.dat", self.path("autograf.dat"))
        run = self.answer("4")
        self.ends(run, ExitStatus("exit", 2))
        rows = run.rows()
        run.expect(any(row.endswith(": the input file is the output file") for row in rows),
                   "the refusal on the screen")
        self.assertEqual(self.file("autocor.dat"), b"1,2,3,4")

    def test_a_full_disk_in_the_output_stage_keeps_the_whole_lines_written(self):
        self.series(SERIES_400)
        run = self.answer("400")
        self.ends(run, NORMAL_END)
        complete = self.output()
        self.assertEqual(len(complete.split(b"\r\n")), 400 // 4 + 2)
        # The same run with the file size limited to 1024 bytes: the writes
        # stop there with error 61, and the file keeps the lines before,
        # the one cut there taken off again.
        os.remove(self.path("autograf.dat"))
        run = self.answer("400", command=FILE_SIZE_LIMITED + [PROGRAM])
        self.ends(run, ExitStatus("exit", 61))
        report = "Error 61  at pgm-ctr: %d" % piece_at(complete, 1024)
        run.expect(report in run.rows(), "the report %r, at the piece of the first byte not written" % report)
        self.assertEqual(self.output(), whole_lines(complete, 1024))


def long_dialogue(values):
    """The lines of a run of `values`, from the heading to sigma's line."""
    sums = ["S= %d" % sum(values[:k]) for k in range(1, len(values) + 1)]
    return ["Number input points", "? %d" % len(values)] + sums


class TerminalSizes(ProgramCase):
    VALUES = list(range(1, 41))
    RESULTS = ["priemer= 20.5", "sigma  = 1.848422765731812"]

    def test_a_tall_terminal_full_of_text_is_cleared_whole(self):
        self.series("1,2,3,4")
        filler = "\r\n".join(("old text %d " % row) * 8 for row in range(40))
        run = self.answer("4", width=100, height=40, prefill=filler)
        self.ends(run, NORMAL_END)
        rows = run.rows()
        run.expect_equal(rows[:8], EXAMPLE_ROWS, "the dialogue at the top")
        run.expect_equal(rows[8:], [""] * 32, "nothing of the old text below it")

    def test_a_terminal_shrunk_before_the_run_shows_the_end_of_the_output(self):
        self.series(",".join(map(str, self.VALUES)))
        run = self.start()
        run.wait_for_cursor(2, 1, visible=True)
        run.send_literal("40")
        run.wait_for_row(1, "? 40")
        run.resize(80, 12)
        run.wait_for_row(1, "? 40")
        run.send_keys("Enter")
        self.ends(run, NORMAL_END)
        # The grid's rows 12-23: the window's bottom, where the output went.
        dialogue = long_dialogue(self.VALUES) + self.RESULTS
        run.expect_equal(run.rows(), dialogue[-11:] + [""], "the last rows of the window")
        run.expect_equal(run.cursor().position, (0, 11), "the cursor below sigma")

    def test_a_terminal_shrunk_during_a_run_follows_the_output_and_grows_back_whole(self):
        fifo = self.path("autocor.dat")
        os.mkfifo(fifo)
        run = self.answer("40")
        writer = open_fifo_writer(run, fifo)

        def feed(first, last):
            # Whole blocks of 128 bytes (a short read is the end of the data),
            # the last piece with the end.
            text = "".join("%d," % v for v in self.VALUES[first:last]).encode()
            os.write(writer, text if last == len(self.VALUES) else text.ljust(128))
            if last == len(self.VALUES):
                os.close(writer)
        def resize(height):
            # tmux resizes the pane's terminal a moment after the command.
            run.resize(80, height)
            run.wait_until(lambda: subprocess.run(["stty", "size", "-F", run.pane_tty()], capture_output=True,
                                                  text=True).stdout.split() == [str(height), "80"],
                           "the terminal to be %d rows high" % height)
        feed(0, 10)
        run.wait_for_row(11, "S= 55")
        resize(12)
        feed(10, 30)
        dialogue = long_dialogue(self.VALUES[:30])
        run.wait_for_row(10, "S= 465")
        run.expect_equal(run.rows(), dialogue[-11:] + [""], "the rows around the cursor")
        resize(25)
        feed(30, 31)
        dialogue = long_dialogue(self.VALUES[:31])
        run.wait_for_row(22, "S= 496")
        run.expect_equal(run.rows(), dialogue[-23:] + ["", ""], "the whole grid again")
        feed(31, 40)
        self.ends(run, NORMAL_END)
        dialogue = long_dialogue(self.VALUES) + self.RESULTS
        run.expect_equal(run.rows(), dialogue[-23:] + ["", ""], "the end of the run")


class StartAndEnd(ProgramCase):
    def test_variable_87_false_stops_before_anything(self):
        for value in ("F", "false", "f"):
            with self.subTest(value=value):
                self.fresh_dir()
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

    def in_terminal(self, term, terminfo=None):
        """The program under `env` with TERM set to `term` (None: unset) and,
        when given, TERMINFO; standard error into a file of its own."""
        assignments = ["-u", "TERM"] if term is None else ["TERM=" + term]
        if terminfo is not None:
            assignments.append("TERMINFO=" + terminfo)
        self.errors = self.path("stderr")
        return ["env", *assignments, "/bin/sh", "-c", 'exec "$0" 2>"$1"', PROGRAM, self.errors]

    def own_terminfo(self):
        """A directory of terminal descriptions of the test's own, compiled by
        tic: "nocup", a terminal that cannot place its cursor."""
        if shutil.which("tic") is None:
            self.skipTest("tic (ncurses-bin) is not installed")
        directory = self.path("terminfo")
        source = self.path("nocup.src")
        with open(source, "w") as f:
            f.write("nocup|a terminal without cursor addressing,\n\tam, cols#80, lines#25, bel=^G, cr=\\r, ind=\\n,\n")
        subprocess.run(["tic", "-o", directory, source], check=True, capture_output=True, timeout=30)
        os.unlink(source)
        return directory

    def test_a_terminal_that_cannot_place_its_cursor_is_told_so_and_left_alone(self):
        terminfo = self.own_terminfo()
        for term in ("dumb", "nocup"):
            with self.subTest(term=term):
                self.series("1,2,3,4")
                run = self.start(command=self.in_terminal(term, terminfo), prefill="before\r\n")
                self.ends(run, ExitStatus("exit", 1))
                run.expect_equal(run.rows(), ["before"] + [""] * 24, "the screen as it was")
                run.expect_equal(run.cursor().position, (0, 1), "the cursor where it was")
                with open(self.errors) as f:
                    lines = f.read().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("autocor: "), lines)
                self.assertIn('"%s"' % term, lines[0])
                self.assertIn("--count", lines[0])
                self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat", "stderr", "terminfo"])
        # A batch run needs no terminal, whatever TERM says.
        status, out, err = run_batch(PROGRAM, "4", self.dir, env={"TERM": "dumb"})
        self.assertEqual((status, out, err), (NORMAL_END, EXAMPLE_RESULT_BYTES, b""))

    def test_other_terminals_run_the_dialogue(self):
        # Unset, described with cup on this machine, described nowhere.
        terminfo = self.own_terminfo()
        for term in (None, "xterm-256color", "no-such-terminal"):
            with self.subTest(term=term):
                self.series("1,2,3,4")
                run = self.answer("4", command=self.in_terminal(term, terminfo))
                self.ends(run, NORMAL_END)
                run.expect_equal(run.rows()[:9], EXAMPLE_ROWS + [""], "the dialogue")
                run.expect_equal(run.cursor().position, (0, 8), "the cursor below the sigma line")
                self.wears_the_terminals_colours(run)
                self.assertEqual(self.output(), EXAMPLE_OUTPUT)
                with open(self.errors) as f:
                    self.assertEqual(f.read(), "")

    def test_no_controlling_terminal_is_a_message_on_standard_error(self):
        self.series("1,2,3,4")
        done = subprocess.run(["setsid", "-w", PROGRAM], cwd=self.dir, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
        self.assertIn("autocor:", done.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat"])


class BatchRuns(ProgramCase):
    """The roads of a run through --count: no terminal (a session of its
    own, standard input from /dev/null), the result lines on standard output
    byte for byte, the report on standard error, the same "autograf.dat"."""

    def batch(self, count, env=None):
        return run_batch(PROGRAM, count, self.dir, env=env)

    def test_every_road_of_a_run(self):
        for road in ROADS:
            with self.subTest(road=road):
                self.fresh_dir()
                self.series(road.series)
                status, out, err = self.batch(road.typed)
                self.assertEqual(status, road.status())
                self.assertEqual(out, result_bytes(road.results))
                self.assertEqual(err, report_line(*road.report, road.words) if road.report else
                                 warnings(road.words) if road.words else b"")
                self.assertEqual(self.output(), road.output)

    def test_the_same_run_as_the_dialogue(self):
        # 400 points: the dialogue's screen holds the last 23 lines of it.
        self.series(SERIES_400)
        run = self.answer("400")
        self.ends(run, NORMAL_END)
        shown = run.rows()[:23]
        dialogue_output = self.output()
        os.remove(self.path("autograf.dat"))
        status, out, err = self.batch("400")
        self.assertEqual((status, err), (NORMAL_END, b""))
        lines = out.decode().split("\n")
        self.assertEqual(lines[-1], "", "the last line ends in LF")
        self.assertEqual(len(lines) - 1, 402, "400 sums, the mean and sigma")
        self.assertEqual([line.rstrip() for line in lines[-24:-1]], shown, "the lines the dialogue shows")
        self.assertTrue(all(line.endswith(" ") for line in lines[:-1]), "each line ends with its number text")
        self.assert_same(self.output(), dialogue_output, "autograf.dat")

    def test_the_count_is_read_as_a_typed_line(self):
        cases = [
            # count text, ends with (None: the worked example)
            ("&H4", None),
            ("  4,9", None),
            ("4 and more", None),
            (" " * 254 + "4", None),
            (" " * 255 + "4", (11, 801, "the mean of no points divides 0 by 0 (the point count is 0)")),
            ("x4", (11, 801, "the mean of no points divides 0 by 0 (the point count is 0)")),
        ]
        for count, report in cases:
            with self.subTest(count=count):
                self.fresh_dir()
                self.series("1,2,3,4")
                status, out, err = self.batch(count)
                if report:
                    self.assertEqual((status, out, err), (ExitStatus("exit", report[0]), b"", report_line(*report)))
                else:
                    self.assertEqual((status, out, err), (NORMAL_END, EXAMPLE_RESULT_BYTES, b""))
                    self.assertEqual(self.output(), EXAMPLE_OUTPUT)

    def test_too_few_numbers_and_a_missing_series_leave_an_old_output_untouched(self):
        for series, report in (("1,2", (62, 703, "autocor.dat holds 2 numbers; 3 were asked for")),
                               (None, (53, 601, "autocor.dat: No such file or directory"))):
            with self.subTest(report=report):
                self.fresh_dir()
                self.series(series)
                self.series(b"keep me\r\n", "autograf.dat")
                status, _, err = self.batch("3")
                self.assertEqual((status, err), (ExitStatus("exit", report[0]), report_line(*report)))
                self.assertEqual(self.output(), b"keep me\r\n")

    def test_a_full_disk_in_the_output_stage_keeps_the_whole_lines_written(self):
        self.series(SERIES_400)
        self.assertEqual(self.batch("400")[0], NORMAL_END)
        complete = self.output()
        os.remove(self.path("autograf.dat"))
        # Standard output goes where the file size limit does not apply.
        with open(os.devnull, "wb") as null, \
                BatchRun(FILE_SIZE_LIMITED + [PROGRAM, "--count", "400"], cwd=self.dir, stdout=null) as run:
            status = run.wait_exit()
            err = run.stderr()
        self.assertEqual(status, ExitStatus("exit", 61))
        self.assertEqual(err, report_line(61, piece_at(complete, 1024), "autograf.dat: File too large"))
        self.assertEqual(self.output(), whole_lines(complete, 1024))

    def test_a_full_device_as_autograf_dat_is_error_61_at_the_first_line(self):
        self.series(SERIES_400)
        os.symlink("/dev/full", self.path("autograf.dat"))
        status, out, err = self.batch("400")
        self.assertEqual((status, err), (ExitStatus("exit", 61), report_line(61, 1210, "autograf.dat: No space left on device")))
        self.assertEqual(len(out.splitlines()), 402, "every sum, the mean and sigma")
        self.assertEqual(os.readlink(self.path("autograf.dat")), "/dev/full")

    def test_a_full_file_system_keeps_the_whole_lines_that_fitted(self):
        # "autograf.dat" on a tmpfs of 16 KiB (in a mount namespace of the
        # run's own), the series linked in from outside: the writes stop
        # where the file system is full, with error 61 at the piece of the
        # first byte not written, and the file holds the lines before it.
        series = ",".join("%d.25" % (((i * 7919) % 2001) - 1000) for i in range(2000))
        self.series(series)
        self.assertEqual(self.batch("2000")[0], NORMAL_END)
        complete = self.output()
        self.assertGreater(len(complete), 16 * 1024)
        mount = self.path("small")
        os.mkdir(mount)
        kept = self.path("kept")
        script = ('mount -t tmpfs -o size=16k autocor-test "$1" || exit 99; cd "$1" && ln -s "$2" autocor.dat && '
                  '"$3" --count 2000 >/dev/null; status=$?; cat autograf.dat > "$4"; exit $status')
        unshare = ["unshare", "--mount"] if os.geteuid() == 0 else ["unshare", "--map-root-user", "--mount"]
        if shutil.which("unshare") is None:
            self.skipTest("no unshare")
        with BatchRun(unshare + ["sh", "-c", script, "sh", mount, self.path("autocor.dat"), PROGRAM,
                                 kept], cwd=self.dir) as run:
            status = run.wait_exit()
            err = run.stderr()
        if status == ExitStatus("exit", 99) or (status.number != 61 and b"mount" in err):
            self.skipTest("no tmpfs can be mounted here: %r" % err)
        kept_bytes = read_file(kept)
        self.assertEqual(status, ExitStatus("exit", 61), err)
        self.assertTrue(0 < len(kept_bytes) < len(complete), len(kept_bytes))
        self.assert_same(kept_bytes, complete[:len(kept_bytes)], "what the full file system kept")
        self.assertTrue(kept_bytes.endswith(b"\r\n"), "a line cut off is taken off again")
        # The first byte not written lies in the line after those kept.
        next_line = complete.index(b"\r\n", len(kept_bytes)) + 2
        pieces = {piece_at(complete, byte) for byte in range(len(kept_bytes), next_line)}
        location = int(err.split(b"\n")[0].split()[-1])
        self.assertIn(location, pieces, err)
        self.assertEqual(err, report_line(61, location, "autograf.dat: No space left on device"))

    def test_a_kill_during_the_output_leaves_whole_lines(self):
        # "autograf.dat" a FIFO that is not read until the program waits on
        # it full; then the program is killed (SIGKILL, or SIGSEGV as a crash
        # would): what it wrote ends with a whole line.
        series = ",".join("%d.5" % (((i * 7919) % 2001) - 1000) for i in range(16382))
        self.series(series)
        self.assertEqual(self.batch("16382")[0], NORMAL_END)
        complete = self.output()
        graf = self.path("autograf.dat")
        for sig in (signal.SIGKILL, signal.SIGSEGV):
            with self.subTest(signal=sig):
                os.remove(graf)
                os.mkfifo(graf)
                reader = os.open(graf, os.O_RDONLY | os.O_NONBLOCK)
                try:
                    # A sanitized build leaves SIGSEGV to its default action.
                    asan = ":".join(filter(None, (os.environ.get("ASAN_OPTIONS"), "handle_segv=0")))
                    with open(os.devnull, "wb") as null, \
                            BatchRun([PROGRAM, "--count", "16382"], cwd=self.dir, stdout=null,
                                     env={"ASAN_OPTIONS": asan}) as run:
                        held = [-1]

                        def full():
                            now = struct.unpack("i", fcntl.ioctl(reader, termios.FIONREAD, b"\0" * 4))[0]
                            steady, held[0] = now == held[0], now
                            return steady and now > 60000

                        run.wait_until(full, "the program waiting on a full FIFO")
                        os.kill(run.pid(), sig)
                        self.assertEqual(run.wait_exit(), ExitStatus("signal", sig))
                    data = b""
                    while True:
                        chunk = os.read(reader, 1 << 16)
                        if not chunk:
                            break
                        data += chunk
                finally:
                    os.close(reader)
                self.assertGreater(len(data), 60000)
                self.assertTrue(data.endswith(b"\r\n"), data[-60:])
                self.assert_same(data, complete[:len(data)], "what reached the FIFO")

    def test_lines_gathered_for_a_file_that_fills_are_error_61_at_the_end(self):
        # About 1,300 bytes of result lines and 560 of "autograf.dat": with
        # the file size limited to 1024 bytes only the gathered lines, written
        # once the run has returned, fail; no check point of the run is left.
        self.series(",".join("%d.1" % ((i * 37) % 50) for i in range(60)))
        status, complete, err = self.batch("60")
        self.assertEqual((status, err), (NORMAL_END, b""))
        self.assertGreater(len(complete), 1024)
        whole = self.output()
        self.assertLess(len(whole), 1024)
        with BatchRun(FILE_SIZE_LIMITED + [PROGRAM, "--count", "60"], cwd=self.dir) as run:
            self.assertEqual(run.wait_exit(), ExitStatus("exit", 61))
            self.assertEqual(run.stderr(), report_line(61, 0, "standard output: File too large"))
            self.assertEqual(run.stdout(), complete[:1024])
        self.assertEqual(self.output(), whole)

    def test_a_full_standard_output_is_error_61_at_the_line_it_writes(self):
        self.series("1,2,3,4")
        with open("/dev/full", "wb") as full:
            with BatchRun([PROGRAM, "--count", "4"], cwd=self.dir, stdout=full) as run:
                self.assertEqual(run.wait_exit(), ExitStatus("exit", 61))
                self.assertEqual(run.stderr(), report_line(61, 706, "standard output: No space left on device"))
        self.assertIsNone(self.output())

    def test_variable_87(self):
        for value, ends in (("F", "stop"), ("false", "stop"), ("Yes", "run"), ("no", "run")):
            with self.subTest(value=value):
                self.fresh_dir()
                self.series("1,2,3,4")
                status, out, err = self.batch("4", env={"87": value})
                if ends == "stop":
                    self.assertEqual((status, out, err), (ExitStatus("exit", 1), b"", b"Missing numeric co-processor\n"))
                    self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat"])
                else:
                    self.assertEqual((status, out, err), (NORMAL_END, EXAMPLE_RESULT_BYTES, b""))

    def test_a_terminal_is_neither_needed_nor_touched(self):
        # Started in a terminal, with standard output on it: only the result
        # lines appear (no heading, no cleared screen), the settings stay.
        self.series("1,2,3,4")
        run = self.start(command=[PROGRAM, "--count", "4"])
        self.ends(run, NORMAL_END)
        run.expect_equal(run.rows()[:7], [line.rstrip() for line in EXAMPLE_RESULTS] + [""], "the result lines")
        self.assertEqual(self.output(), EXAMPLE_OUTPUT)


class PipesAndFifos(ProgramCase):
    """"autocor.dat" a FIFO or a pipe (a link to /dev/stdin), fed in pieces
    far smaller than a block: the same run, byte for byte, as from a
    regular file. And the standard streams closed at the start."""

    POINTS = 600

    def values(self):
        rng = random.Random(19)
        return b"".join(b"%d\r\n" % rng.randint(-5000, 5000) for _ in range(self.POINTS))

    def whole_run(self, stdin=None):
        with BatchRun([PROGRAM, "--count", str(self.POINTS)], cwd=self.dir, stdin=stdin) as run:
            status = run.wait_exit()
            return status, run.stdout(), run.stderr(), self.output()

    def test_a_fifo_and_a_pipe_give_the_run_of_a_regular_file(self):
        data = self.values()
        self.series(data)
        regular = self.whole_run()
        self.assertEqual(regular[0], NORMAL_END, regular)
        numbers = [line + b"\r\n" for line in data.split(b"\r\n")[:-1]]

        self.fresh_dir()
        fifo = self.path("autocor.dat")
        os.mkfifo(fifo)
        with BatchRun([PROGRAM, "--count", str(self.POINTS)], cwd=self.dir) as run:
            # One number a write, a millisecond apart.
            feeder = Feeder(numbers, 0.001, descriptor=open_fifo_writer(run, fifo))
            status = run.wait_exit()
            feeder.join()
            self.assertEqual((status, run.stdout(), run.stderr(), self.output()), regular, "through a FIFO")

        self.fresh_dir()
        os.symlink("/dev/stdin", self.path("autocor.dat"))
        reader, writer = os.pipe()
        feeder = Feeder([data[i:i + 1024] for i in range(0, len(data), 1024)], 0.001, descriptor=writer)
        try:
            self.assertEqual(self.whole_run(stdin=reader), regular, "through a pipe on standard input")
        finally:
            os.close(reader)
        feeder.join()

    def test_closed_standard_streams_are_never_the_programs_own(self):
        closing = (("input", "<&-"), ("output", ">&-"), ("error", "2>&-"), ("input and output", "<&- >&-"),
                   ("all three", "<&- >&- 2>&-"), ("input, read as the series", "<&-", "-i -"))
        for which, redirection, *input_option in closing:
            output_closed = ">&-" in redirection.split()
            with self.subTest(closed=which, run="batch"):
                self.fresh_dir()
                self.series("1,2,3,4")
                command = ["sh", "-c", 'exec "$0" --count 4 %s %s' % (" ".join(input_option), redirection), PROGRAM]
                # A closed stream taken by a descriptor of the program's own
                # would hang the run in a read of its own pipe.
                with BatchRun(command, cwd=self.dir, timeout=10) as run:
                    status = run.wait_exit()
                    out, err = run.stdout(), run.stderr()
                if input_option:
                    # Standard input stays unusable: its read fails at once.
                    self.assertEqual((status, out), (ExitStatus("exit", 51), b""))
                    self.assertEqual(err, report_line(51, 601, "standard input: Bad file descriptor"))
                    self.assertIsNone(self.output())
                elif output_closed:
                    # The first result line fails as a write to a closed stream.
                    self.assertEqual(status, ExitStatus("exit", 51))
                    self.assertEqual(out, b"")
                    self.assertEqual(err, b"" if "2>&-" in redirection.split()
                                     else report_line(51, 706, "standard output: Bad file descriptor"))
                    self.assertIsNone(self.output())
                else:
                    self.assertEqual((status, out), (NORMAL_END, EXAMPLE_RESULT_BYTES))
                    self.assertEqual(err, b"")
                    self.assertEqual(self.output(), EXAMPLE_OUTPUT)
            if input_option:
                continue   # --input is for batch runs only
            with self.subTest(closed=which, run="dialogue"):
                self.fresh_dir()
                self.series("1,2,3,4")
                run = self.start(command=["sh", "-c", 'exec "$0" ' + redirection, PROGRAM])
                run.wait_for_row(1, "?")
                run.send_literal("4\r")
                self.ends(run, NORMAL_END)
                run.expect_equal(run.rows()[:8], EXAMPLE_ROWS, "the dialogue")
                self.assertEqual(self.output(), EXAMPLE_OUTPUT)


class CommandLine(ProgramCase):
    def command(self, *arguments):
        with BatchRun([PROGRAM] + list(arguments), cwd=self.dir) as run:
            return run.wait_exit(), run.stdout().decode(), run.stderr().decode()

    def test_help_and_version(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")) as f:
            version = re.search(r"project\(autocor VERSION (\S+)", f.read()).group(1)
        for arguments in (["--help"], ["-h"]):
            with self.subTest(arguments=arguments):
                status, out, err = self.command(*arguments)
                self.assertEqual((status, err), (NORMAL_END, ""))
                self.assertTrue(out.startswith("Usage: autocor"), out)
                self.assertIn("--count", out)
        # The version in the GNU form: the name and version, the copyright,
        # the licence and the warranty.
        status, out, err = self.command("--version")
        self.assertEqual((status, err), (NORMAL_END, ""))
        lines = out.splitlines()
        self.assertEqual(lines[0], "autocor %s" % version)
        self.assertRegex(lines[1], r"^Copyright \(C\) \d{4}(-\d{4})? \S")
        self.assertIn("MIT", lines[2])
        self.assertEqual(lines[-1], "There is NO WARRANTY, to the extent permitted by law.")

    def test_usage_errors_are_one_line_and_status_2(self):
        self.series("1,2,3,4")
        for arguments, problem in ((["--bogus"], "--bogus"), (["-x"], "-x"), (["--count"], "--count"),
                                   (["-n"], "-n"), (["4"], "'4'"), (["-n", "4", "extra"], "'extra'"),
                                   (["--help=1"], "--help"), (["--", "4"], "'4'")):
            with self.subTest(arguments=arguments):
                status, out, err = self.command(*arguments)
                self.assertEqual((status, out), (ExitStatus("exit", 2), ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("autocor: ") and err.endswith("\n") and problem in err, err)
                self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat"])

    def test_option_forms_run_the_same(self):
        self.series("1,2,3,4")
        for arguments in (["-n", "4"], ["-n4"], ["--count=4"], ["--cou", "4"], ["-n", "9", "--count", "4"],
                          ["--count", "4", "--"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.command(*arguments), (NORMAL_END, "".join(l + "\n" for l in EXAMPLE_RESULTS), ""))
        # A value is taken whatever it looks like: -1 reads nothing.
        self.assertEqual(self.command("-n", "-1"), (NORMAL_END, "priemer= 0 \nsigma  = 0 \n",
                                                    "autocor: no point was read (the point count is -1): "
                                                    "autograf.dat is left empty\n"))


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
