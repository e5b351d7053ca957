#!/usr/bin/env python3
"""Batch runs on the data users have: the words after every report, the
warnings for fields read as 0, --strict, --input and --output, --all on
files and pipes, and the option errors; the real program, no terminal.

    batch_test.py --program PATH [unittest options]
"""
import os
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_process import BatchRun  # noqa: E402
from common import (EXAMPLE_OUTPUT, EXAMPLE_RESULT_BYTES, NORMAL_END, Case, ExitStatus, Feeder, report_line,  # noqa: E402
                    table_hint, warnings)
from runner import run_cases  # noqa: E402

PROGRAM = None
class BatchCase(Case):
    def run_program(self, *arguments, pieces=None, pause=0.0):
        """(status, stdout, stderr) of one batch run; `pieces` are fed into
        its standard input through a pipe."""
        stdin, feeder = None, None
        if pieces is not None:
            stdin, write_end = os.pipe()
            feeder = Feeder(pieces, pause, descriptor=write_end)
        try:
            with BatchRun([PROGRAM] + list(arguments), cwd=self.dir, stdin=stdin) as run:
                if stdin is not None:
                    os.close(stdin)
                    stdin = None
                status = run.wait_exit()
                result = status, run.stdout(), run.stderr()
        finally:
            if stdin is not None:
                os.close(stdin)
        if feeder:
            feeder.join()
        return result


class Words(BatchCase):
    def test_every_road_with_options_has_its_words(self):
        many = ",".join(["1"] * 16383)
        cases = [
            # what, files, arguments, report (code, location, words)
            ("a directory in the place of autograf.dat", {"autocor.dat": "1,2,3,4", "autograf.dat/x": ""},
             ["-n", "4"], (75, 1101, "autograf.dat: Is a directory")),
            ("a full output", {"autocor.dat": "1,2,3,4"}, ["-n", "4", "-o", "/dev/full"],
             (61, 1210, "/dev/full: No space left on device")),
            ("an input in a missing directory", {}, ["-n", "4", "-i", "none/x.csv"],
             (76, 601, "none/x.csv: No such file or directory")),
            ("an output in a missing directory", {"autocor.dat": "1,2,3,4"}, ["-n", "4", "-o", "none/r.txt"],
             (76, 1101, "none/r.txt: No such file or directory")),
            ("a directory as input", {"d/x": ""}, ["-a", "-i", "d"], (75, 601, "d: Is a directory")),
            ("an empty input name", {}, ["-n", "4", "-i", ""], (64, 601, "the file name is empty")),
            ("a negative count", {"autocor.dat": "1"}, ["-n", "-5"], (7, 401, "a point count of -5; at least -1")),
            ("a tiny count", {"autocor.dat": "1"}, ["-n", "1E-10"],
             (11, 801, "the mean of no points divides 0 by 0 (the point count is 1.000000013351432E-010)")),
            ("--all on more fields than there is room for", {"autocor.dat": many}, ["-a"],
             (7, 401, "autocor.dat holds more than 16382 numbers; at most 16382 points")),
            ("--all on an empty file", {"autocor.dat": "  \x1a1,2"}, ["-a"],
             (11, 801, "autocor.dat holds no numbers, and the mean of none divides 0 by 0")),
            ("a name that shows control bytes escaped", {}, ["-n", "4", "-i", "a\x1b[2Jb"],
             (53, 601, "a\\x1b[2Jb: No such file or directory")),
        ]
        for what, files, arguments, (code, location, words) in cases:
            with self.subTest(what):
                self.fresh_dir()
                for name, data in files.items():
                    self.put(name, data)
                status, _, err = self.run_program(*arguments)
                self.assertEqual(status, ExitStatus("exit", code))
                self.assertEqual(err, report_line(code, location, words))


class Warnings(BatchCase):
    def told(self, series, count):
        """What a run of `series` gives: (stdout, autograf.dat)."""
        self.put("clean.dat", series)
        status, out, err = self.run_program("-n", count, "-i", "clean.dat", "-o", "clean.txt")
        self.assertEqual((status, err), (NORMAL_END, b""))
        return out, self.file("clean.txt")

    def test_fields_read_as_0_are_told_after_the_run(self):
        cases = [
            # what, autocor.dat, the same with its zeros written as 0, count, standard error
            ("a header line", "value\r\n1\r\n2\r\n3\r\n", "0\r\n1\r\n2\r\n3\r\n", "4",
             warnings('autocor.dat: field 1 "value" is not a number, read as 0', table_hint("autocor.dat"))),
            ("nan, 19 digits, an exponent out of range, 17 bits",
             "nan 1 1234567890123456789 1e999 &H10000 5", "0 1 0 0 0 5", "6",
             warnings('autocor.dat: field 1 "nan" is not a number, read as 0',
                      'autocor.dat: field 3 "1234567890123456789" has more than 18 digits, read as 0',
                      'autocor.dat: field 4 "1e999" has an exponent out of range, read as 0',
                      'autocor.dat: field 5 "&H10000" is beyond 16 bits, read as 0', table_hint("autocor.dat"))),
            ("a field indented by a tab, shown escaped", "1\r\n\t2\r\n3", "1,0,3", "3",
             warnings('autocor.dat: field 2 "\\t2" is not a number, read as 0')),
            ("empty fields inside the data are read as 0", "1,,2\r\n\r\n3,4", "1,0,2,0,3,4", "6",
             warnings("autocor.dat: field 2 is empty, read as 0", "autocor.dat: field 4 is empty, read as 0")),
            ("a number with text after it is read in part", "12abc,3#,4", "12,3,4", "3",
             warnings('autocor.dat: field 1 "12abc": "abc" after the number ignored, read as 12',
                      'autocor.dat: field 2 "3#": "#" after the number ignored, read as 3')),
            ("fields that are not read are not told", "1,2,x", "1,2", "2", b""),
        ]
        for what, series, clean, count, err_expected in cases:
            with self.subTest(what):
                self.fresh_dir()
                self.put("autocor.dat", series)
                status, out, err = self.run_program("-n", count)
                self.assertEqual((status, err), (NORMAL_END, err_expected))
                self.assertEqual((out, self.file("autograf.dat")), self.told(clean, count))

    def test_many_bad_fields_give_five_lines_and_a_count(self):
        # Five lines at most, then one that counts the rest: around its
        # bound (5, 6, 7) and far beyond it.
        for bad, count_line in ((5, None), (6, "1 more field read as 0"), (7, "2 more fields read as 0"),
                                (40, "35 more fields read as 0")):
            with self.subTest(bad=bad):
                self.fresh_dir()
                self.put("autocor.dat", ",".join(["1"] + ["x%d" % i for i in range(bad)] + ["2"]))
                status, out, err = self.run_program("-a")
                self.assertEqual(status, NORMAL_END)
                told = ['autocor.dat: field %d "x%d" is not a number, read as 0' % (i + 2, i) for i in range(min(bad, 5))]
                self.assertEqual(err, warnings(*told + (["autocor.dat: " + count_line] if count_line else [])))
                self.assertEqual((out, self.file("autograf.dat")),
                                 self.told(",".join(["1"] + ["0"] * bad + ["2"]), str(bad + 2)))

    def test_a_numpy_file_reports_first_then_its_words_then_the_warnings(self):
        values = [9.795, 10.25, 8.5, 9.0, 11.125, 10.0, 9.5]
        self.put("series.txt", "".join("%.18e\n" % v for v in values))
        status, out, err = self.run_program("-a", "-i", "series.txt", "-o", "lags.txt")
        self.assertEqual(status, ExitStatus("exit", 11))
        self.assertEqual(out, b"".join(b"S= 0 \n" for _ in values) + b"priemer= 0 \nsigma  = 0 \n")
        self.assertEqual(err, report_line(11, 1209, "the series is constant (its variance is 0)") + warnings(
            *['series.txt: field %d "%.18e" has more than 18 digits, read as 0' % (i + 1, v)
              for i, v in enumerate(values[:5])], "series.txt: 2 more fields read as 0", table_hint("series.txt")))
        self.assertEqual(self.file("lags.txt"), b"")
        # With three decimals the same file reads.
        self.put("series.txt", "".join("%.3f\n" % v for v in values))
        status, out, err = self.run_program("-a", "-i", "series.txt", "-o", "lags.txt")
        self.assertEqual((status, err), (NORMAL_END, b""))
        self.assertEqual(len(self.file("lags.txt").split(b"\r\n")), 7 // 4 + 2)


class Strict(BatchCase):
    def test_the_first_field_read_as_0_ends_the_run_with_65(self):
        for where, series, results in (("first", "value\n1\n2\n3\n4\n", b""),
                                       ("third", "1,2,nan,4,x", b"S= 1 \nS= 3 \n")):
            with self.subTest(where):
                self.fresh_dir()
                self.put("autocor.dat", series)
                self.put("autograf.dat", b"keep me\r\n")
                status, out, err = self.run_program("--strict", "-n", "4")
                self.assertEqual((status, out), (ExitStatus("exit", 65), results))
                field = series.replace("\n", ",").split(",")[len(results.splitlines())]
                # A header word and nan both show a table: the line that
                # points at --csv follows the one warning.
                self.assertEqual(err, warnings('autocor.dat: field %d "%s" is not a number, read as 0'
                                               % (len(results.splitlines()) + 1, field), table_hint("autocor.dat")))
                self.assertEqual(self.file("autograf.dat"), b"keep me\r\n")

    def test_a_clean_series_passes(self):
        self.put("autocor.dat", "1,2,3,4\r\n\r\n")  # the blank line at the end is no point
        status, out, err = self.run_program("--strict", "-a")
        self.assertEqual((status, out, err), (NORMAL_END, EXAMPLE_RESULT_BYTES, b""))

    def test_no_output_file_is_created(self):
        self.put("in.csv", "1,2,oops,4")
        status, _, _ = self.run_program("--strict", "-a", "-i", "in.csv", "-o", "out.txt")
        self.assertEqual(status, ExitStatus("exit", 65))
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.csv"])


class Files(BatchCase):
    def test_input_and_output_in_other_directories_as_given(self):
        self.put("data/Series.CSV", "1,2,3,4")
        os.makedirs(self.path("results"))
        status, out, err = self.run_program("-n", "4", "-i", "data/Series.CSV", "-o", "results/Lags.Txt")
        self.assertEqual((status, out, err), (NORMAL_END, EXAMPLE_RESULT_BYTES, b""))
        self.assertEqual(self.file("results/Lags.Txt"), EXAMPLE_OUTPUT)
        self.assertEqual(sorted(os.listdir(self.path("results"))), ["Lags.Txt"])
        self.assertFalse(os.path.exists(self.path("autograf.dat")))
        # An absolute name; and no search ignoring case for a name as given.
        status, _, _ = self.run_program("-n", "4", "-i", self.path("data/Series.CSV"), "-o", self.path("r.txt"))
        self.assertEqual(status, NORMAL_END)
        self.assertEqual(self.file("r.txt"), EXAMPLE_OUTPUT)
        status, _, err = self.run_program("-n", "4", "-i", "data/series.csv")
        self.assertEqual((status, err), (ExitStatus("exit", 53),
                                         report_line(53, 601, "data/series.csv: No such file or directory")))

    def test_the_fixed_names_are_still_found_whatever_their_case(self):
        self.put("AutoCor.Dat", "1,2,3,4")
        status, out, _ = self.run_program("-n", "4")
        self.assertEqual((status, out), (NORMAL_END, EXAMPLE_RESULT_BYTES))
        self.assertEqual(self.file("autograf.dat"), EXAMPLE_OUTPUT)

    def test_standard_input_from_a_pipe(self):
        self.put("autocor.dat", "9,9,9,9")   # not read
        status, out, err = self.run_program("-n", "4", "-i", "-", pieces=[b"1\n2\n3\n4\n"])
        self.assertEqual((status, out, err), (NORMAL_END, EXAMPLE_RESULT_BYTES, b""))
        self.assertEqual(self.file("autograf.dat"), EXAMPLE_OUTPUT)
        # Too few numbers on standard input: its name in the words.
        status, _, err = self.run_program("-n", "5", "-i", "-", pieces=[b"1,2"])
        self.assertEqual(err, report_line(62, 703, "standard input holds 2 numbers; 5 were asked for"))

    def test_standard_input_redirected_from_a_file(self):
        self.put("s.txt", "1,2,3,4")
        with open(self.path("s.txt"), "rb") as f:
            with BatchRun([PROGRAM, "-a", "-i", "-"], cwd=self.dir, stdin=f) as run:
                self.assertEqual((run.wait_exit(), run.stdout(), run.stderr()), (NORMAL_END, EXAMPLE_RESULT_BYTES, b""))


class All(BatchCase):
    CASES = [
        # what, input bytes, the count it takes (4: the worked example)
        ("no line end", b"1,2,3,4", 4),
        ("a trailing line end", b"1\r\n2\r\n3\r\n4\r\n", 4),
        ("a trailing comma", b"1,2,3,4,", 4),
        ("a byte 26", b"1,2,3,4\x1a5,6,7", 4),
        ("a comma before the line end: its empty field is no point", b"1,2,3,4,\n", 4),
        ("a blank line at the end is no point", b"1\r\n2\r\n3\r\n4\r\n\r\n", 4),
    ]

    def check(self, data, count, status, out, err):
        self.assertEqual((status, err), (NORMAL_END, b""))
        if count == 4:
            self.assertEqual(out, EXAMPLE_RESULT_BYTES)
        else:
            self.put("told.dat", data)
            self.assertEqual(out, self.run_program("-n", str(count), "-i", "told.dat", "-o", "told.txt")[1])

    def test_on_a_file(self):
        for what, data, count in self.CASES:
            with self.subTest(what):
                self.fresh_dir()
                self.put("autocor.dat", data)
                self.check(data, count, *self.run_program("--all"))
                if count == 4:
                    self.assertEqual(self.file("autograf.dat"), EXAMPLE_OUTPUT)

    def test_on_a_pipe(self):
        for what, data, count in self.CASES:
            with self.subTest(what):
                self.fresh_dir()
                self.check(data, count, *self.run_program("-a", "-i", "-", pieces=[data]))

    def test_on_a_fifo_named_as_input(self):
        fifo = self.path("series.fifo")
        os.mkfifo(fifo)
        feeder = Feeder([b"1,2,3,4\n"], fifo=fifo)
        self.check(b"", 4, *self.run_program("-a", "-i", fifo))
        feeder.join()

    def test_on_a_long_pipe_read_once(self):
        # 16382 points through a pipe, far more than one pipe buffer.
        values = [(i * 7919) % 1000 for i in range(16382)]
        data = ("\n".join(str(v) for v in values) + "\n").encode()
        status, out, err = self.run_program("-a", "-i", "-", pieces=[data])
        self.assertEqual((status, err), (NORMAL_END, b""))
        self.assertEqual(out.count(b"\n"), 16382 + 2)
        # The same as the run told the count, on the file.
        whole = self.file("autograf.dat")
        self.put("autocor.dat", data)
        status, told, _ = self.run_program("-n", "16382")
        self.assertEqual(status, NORMAL_END)
        self.assert_same(told, out, "the result lines")
        self.assert_same(self.file("autograf.dat"), whole, "autograf.dat")

    def test_on_a_slow_pipe(self):
        # Pieces that end within a block, apart in time: the input is read
        # to its end, not to the first short read.
        pieces = [b"1,2,", b"3", b",4\n"]
        self.check(b"", 4, *self.run_program("-a", "-i", "-", pieces=pieces, pause=0.2))


class Options(BatchCase):
    def test_usage_errors_touch_nothing(self):
        self.put("autocor.dat", "1,2,3,4")
        for arguments, problem in ((["-a", "-n", "4"], b"'--all' and '--count'"),
                                   (["--input", "x"], b"'--input' needs '--count' or '--all'"),
                                   (["--strict"], b"'--strict' needs"),
                                   (["-a", "-o", "-"], b"standard output holds the result lines"),
                                   (["-a", "-i"], b"'-i' needs a value"),
                                   (["-a", "--all=1"], b"'--all' takes no value"),
                                   (["-a", "x"], b"unexpected argument 'x'")):
            with self.subTest(arguments=arguments):
                status, out, err = self.run_program(*arguments)
                self.assertEqual((status, out), (ExitStatus("exit", 2), b""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith(b"autocor: ") and problem in err, err)
                self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat"])

    def test_forms_run_the_same(self):
        self.put("s.csv", "1,2,3,4")
        for arguments in (["-ai", "s.csv"], ["--all", "--inp=s.csv"], ["-is.csv", "-n4"], ["--in", "s.csv", "--al"],
                          ["-a", "--input", "s.csv", "--output=o.txt", "--"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.run_program(*arguments), (NORMAL_END, EXAMPLE_RESULT_BYTES, b""))

    def test_help_names_the_batch_options(self):
        status, out, _ = self.run_program("--help")
        self.assertEqual(status, NORMAL_END)
        for option in (b"--all", b"--input FILE", b"--output FILE", b"--strict", b"65"):
            self.assertIn(option, out)


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
