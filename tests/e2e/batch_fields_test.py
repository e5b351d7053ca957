#!/usr/bin/env python3
"""Batch runs on fields that are not wholly a number: each form with the
value it is read as, its warning and what --strict does with it; the
bound on the warnings; the names the words give; the line that points at
--csv after the warnings of the tables that other tools write.

    batch_fields_test.py --program PATH [unittest options]
"""
import os
import random
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_process import BatchRun  # noqa: E402
from common import EXAMPLE_RESULT_BYTES, NORMAL_END, Case, ExitStatus, report_line, table_hint, warnings  # noqa: E402
from runner import run_cases  # noqa: E402

PROGRAM = None
REFUSED = ExitStatus("exit", 65)


class BatchCase(Case):
    def run_program(self, *arguments):
        with BatchRun([PROGRAM] + list(arguments), cwd=self.dir) as run:
            return run.wait_exit(), run.stdout(), run.stderr()

    def results_of(self, series, count):
        """The result lines of a clean series."""
        self.put("clean.dat", series)
        status, out, err = self.run_program("-n", count, "-i", "clean.dat", "-o", "clean.txt")
        self.assertEqual((status, err), (NORMAL_END, b""))
        return out


class FieldForms(BatchCase):
    # what, the series (field 2 is the one of the form), the same written
    # clean, the warning (None: a number, no warning).
    CASES = [
        ("a number", "1,2,3", "1,2,3", None),
        ("a tab after the digits", "1,2\t9,3", "1,2,3",
         'field 2 "2\\t9": "\\t9" after the number ignored, read as 2'),
        ("a tab before the digits", "1,\t2,3", "1,0,3", 'field 2 "\\t2" is not a number, read as 0'),
        ("a hexadecimal number of another language", "1,0x1F,3", "1,0,3",
         'field 2 "0x1F": "x1F" after the number ignored, read as 0'),
        ("a unit", "1,3.5kg,3", "1,3.5,3", 'field 2 "3.5kg": "kg" after the number ignored, read as 3.5'),
        ("a negative number with a unit", "1,-3.5kg,3", "1,-3.5,3",
         'field 2 "-3.5kg": "kg" after the number ignored, read as -3.5'),
        ("a semicolon", "1,2;7,3", "1,2,3", 'field 2 "2;7": ";7" after the number ignored, read as 2'),
        ("a value shown as the single stores it", "1,1.1x,3", "1,1.1,3",
         'field 2 "1.1x": "x" after the number ignored, read as 1.100000023841858'),
        ("a radix number with a digit beyond it", "1,&H1G,3", "1,1,3",
         'field 2 "&H1G": "G" after the number ignored, read as 1'),
        ("two commas", "1,,3", "1,0,3", "field 2 is empty, read as 0"),
        ("a blank line", "1\r\n\r\n3", "1,0,3", "field 2 is empty, read as 0"),
        ("a word", "1,two,3", "1,0,3", 'field 2 "two" is not a number, read as 0'),
    ]

    def test_each_form_is_read_as_before_and_named(self):
        for what, series, clean, warning in self.CASES:
            with self.subTest(what):
                self.fresh_dir()
                self.put("data.txt", series)
                status, out, err = self.run_program("-n", "3", "-i", "data.txt", "-o", "lags.txt")
                self.assertEqual((status, err),
                                 (NORMAL_END, warnings("data.txt: " + warning) if warning else b""))
                self.assertEqual(out, self.results_of(clean, "3"))

    def test_strict_refuses_each_form_that_is_warned_of(self):
        for what, series, _, warning in self.CASES:
            with self.subTest(what):
                self.fresh_dir()
                self.put("data.txt", series)
                self.put("lags.txt", b"keep me\r\n")
                status, out, err = self.run_program("--strict", "-n", "3", "-i", "data.txt", "-o", "lags.txt")
                if warning is None:
                    self.assertEqual((status, err), (NORMAL_END, b""))
                    continue
                # The first point is read, the second refused; nothing written.
                self.assertEqual((status, out, err), (REFUSED, b"S= 1 \n", warnings("data.txt: " + warning)))
                self.assertEqual(self.file("lags.txt"), b"keep me\r\n")


class Bound(BatchCase):
    def test_five_warnings_then_a_count_of_each_kind(self):
        fields = ["1", "", "2kg", "x", "", "3;", "4m", "", "y", "5"]
        self.put("autocor.dat", ",".join(fields))
        status, _, err = self.run_program("-a")
        self.assertEqual(status, NORMAL_END)
        self.assertEqual(err, warnings(
            "autocor.dat: field 2 is empty, read as 0",
            'autocor.dat: field 3 "2kg": "kg" after the number ignored, read as 2',
            'autocor.dat: field 4 "x" is not a number, read as 0',
            "autocor.dat: field 5 is empty, read as 0",
            'autocor.dat: field 6 "3;": ";" after the number ignored, read as 3',
            "autocor.dat: 2 more fields read as 0, 1 read in part"))


class AllPoints(BatchCase):
    def test_empty_fields_after_the_last_number_are_no_points(self):
        for what, data in (("a blank line at the end", "1\r\n2\r\n3\r\n4\r\n\r\n"),
                           ("blank lines and blanks at the end", "1\n2\n3\n4\n\n  \n\n"),
                           ("a comma before the line end", "1,2,3,4,\r\n")):
            with self.subTest(what):
                self.fresh_dir()
                self.put("autocor.dat", data)
                for strict in ([], ["--strict"]):
                    status, out, err = self.run_program("-a", *strict)
                    self.assertEqual((status, out, err), (NORMAL_END, EXAMPLE_RESULT_BYTES, b""))
        # With --count the empty field at the end is read as a 0, as told.
        status, _, err = self.run_program("-n", "5")
        self.assertEqual((status, err), (NORMAL_END, warnings("autocor.dat: field 5 is empty, read as 0")))

    def test_a_file_of_empty_fields_holds_no_numbers(self):
        self.put("autocor.dat", "\r\n\r\n")
        status, _, err = self.run_program("-a")
        self.assertEqual((status, err), (ExitStatus("exit", 11),
                                         report_line(11, 801, "autocor.dat holds no numbers, and the mean of none divides 0 by 0")))


class Names(BatchCase):
    def test_the_words_name_the_file_the_search_found(self):
        # The byte-wise smallest name that matches ignoring case is read.
        self.put("Autocor.dat", "1,x,3,4")
        self.put("autocor.dat", "9,9,9,9")
        status, _, err = self.run_program("-n", "4")
        self.assertEqual((status, err), (NORMAL_END, warnings('Autocor.dat: field 2 "x" is not a number, read as 0')))
        status, _, err = self.run_program("-n", "5")
        self.assertEqual((status, err), (ExitStatus("exit", 62),
                                         report_line(62, 703, "Autocor.dat holds 4 numbers; 5 were asked for") +
                                         warnings('Autocor.dat: field 2 "x" is not a number, read as 0')))
        # A directory found before the regular file.
        os.remove(self.path("Autocor.dat"))
        os.mkdir(self.path("Autocor.dat"))
        status, _, err = self.run_program("-n", "4")
        self.assertEqual((status, err), (ExitStatus("exit", 75), report_line(75, 601, "Autocor.dat: Is a directory")))
        os.rmdir(self.path("Autocor.dat"))
        os.mkdir(self.path("Autograf.dat"))
        self.put("autograf.dat", b"keep me\r\n")
        status, _, err = self.run_program("-n", "4")
        self.assertEqual((status, err), (ExitStatus("exit", 75), report_line(75, 1101, "Autograf.dat: Is a directory")))
        self.assertEqual(self.file("autograf.dat"), b"keep me\r\n")

    def test_a_link_to_nothing_names_its_target(self):
        self.put("autocor.dat", "1,2,3,4")
        os.symlink("nodir/x", self.path("autograf.dat"))
        status, _, err = self.run_program("-n", "4")
        self.assertEqual((status, err), (ExitStatus("exit", 76), report_line(
            76, 1101, "autograf.dat: the link's target nodir/x cannot be created: No such file or directory")))
        os.symlink("nodir/y", self.path("out.txt"))
        status, _, err = self.run_program("-n", "4", "-o", "out.txt")
        self.assertEqual(err, report_line(
            76, 1101, "out.txt: the link's target nodir/y cannot be created: No such file or directory"))
        os.remove(self.path("autocor.dat"))
        os.symlink("gone.dat", self.path("autocor.dat"))
        status, _, err = self.run_program("-n", "4")
        self.assertEqual((status, err), (ExitStatus("exit", 53), report_line(
            53, 601, "autocor.dat: the link's target gone.dat cannot be opened: No such file or directory")))


class VarianceOf0(BatchCase):
    def test_the_words_say_why_the_variance_is_0(self):
        for what, series, count, words in (
                ("no point read", "1,2", "0.5", "no point was read, so the variance is 0 (the point count is .5)"),
                ("squares below the smallest single", "1e-30,2e-30", "2",
                 "the variance is too small for a single (it is 0, though the series is not constant)"),
                ("a constant series", "3,3,3", "3", "the series is constant (its variance is 0)")):
            with self.subTest(what):
                self.put("autocor.dat", series)
                status, _, err = self.run_program("-n", count)
                self.assertEqual((status, err), (ExitStatus("exit", 11), report_line(11, 1209, words)))


def small_series(count=40, seed=37):
    """An AR(1) of small values, most of them below 0.1, starting with one
    whose shortest text has 17 significant digits after a zero and a point
    (20 characters, 19 digits)."""
    generator = random.Random(seed)
    values = [0.024942130816387298]
    while len(values) < count:
        values.append(0.5 * values[-1] + generator.gauss(0, 0.03))
    return values


class Tables(BatchCase):
    """The files that pandas, R, numpy and spreadsheets write, as they write
    them, read without --csv: their warnings end with one line that names
    --csv. A plain series with a stray word gets its warning alone."""

    VALUES = small_series()
    CASES = [
        # what, the file, the status of its run (the reading is today's)
        ("pandas' to_csv: a header over an index column, 17-digit values",
         ",value\n" + "".join("%d,%r\n" % (i, v) for i, v in enumerate(VALUES)), NORMAL_END),
        ("R's write.csv: a quoted header, quoted row names",
         '"","x"\n' + "".join('"%d",%.15g\n' % (i + 1, v) for i, v in enumerate(VALUES)), NORMAL_END),
        # Every field of 19 digits is read as 0: a constant series.
        ("numpy's savetxt: %.18e", "".join("%.18e\n" % v for v in VALUES), ExitStatus("exit", 11)),
        ("missing values: nan and NA", "1.5\n2.25\nnan\n3\nNA\n2.75\n1\n", NORMAL_END),
        ("a date, value table", "date,value\n" + "".join(
            "1958-%02d-%02d,%.2f\n" % (3 + i // 4, 1 + 7 * (i % 4), 315 + v * 10) for i, v in enumerate(VALUES)),
         NORMAL_END),
        ("dates without a header", "".join("%02d/29/1958 %.3f\n" % (1 + i % 12, v) for i, v in enumerate(VALUES)),
         NORMAL_END),
        ("a byte-order mark before the first number (a spreadsheet's CSV UTF-8)",
         b"\xef\xbb\xbf" + b"".join(b"%.3f\r\n" % v for v in VALUES), NORMAL_END),
    ]

    def assert_hint_last(self, err, name):
        lines = err.splitlines()
        hint = ("autocor: " + table_hint(name)).encode()
        self.assertEqual(lines[-1], hint, err.decode(errors="replace"))
        self.assertEqual(lines.count(hint), 1, "one line")
        self.assertTrue(len(lines) >= 2, "after the warnings")

    def test_a_table_read_as_a_series_points_at_csv(self):
        for what, data, expected in self.CASES:
            with self.subTest(what):
                self.fresh_dir()
                self.put("data.csv", data)
                status, _, err = self.run_program("-a", "-i", "data.csv", "-o", "lags.txt")
                self.assertEqual(status, expected)
                self.assert_hint_last(err, "data.csv")
        # From the standard input, named so.
        self.put("data.csv", self.CASES[0][1])
        with open(self.path("data.csv"), "rb") as f:
            with BatchRun([PROGRAM, "-a", "-i", "-", "-o", "lags.txt"], cwd=self.dir, stdin=f) as run:
                self.assertEqual(run.wait_exit(), NORMAL_END)
                self.assert_hint_last(run.stderr(), "standard input")

    def test_the_warnings_are_those_of_today_with_the_line_after_them(self):
        self.put("data.csv", self.CASES[0][1])
        status, _, err = self.run_program("-a", "-i", "data.csv", "-o", "lags.txt")
        self.assertEqual(status, NORMAL_END)
        # Field 1 is empty, 2 the header, 3 the first index: value i is field 2i + 4.
        long_fields = [(2 * i + 4, repr(v)) for i, v in enumerate(self.VALUES)
                       if sum(c.isdigit() for c in repr(v).split("e")[0]) > 18]
        self.assertGreater(len(long_fields), 4)
        self.assertEqual(err, warnings(
            "data.csv: field 1 is empty, read as 0",
            'data.csv: field 2 "value" is not a number, read as 0',
            *['data.csv: field %d "%s" has more than 18 digits, read as 0' % f for f in long_fields[:3]],
            "data.csv: %d more fields read as 0" % (len(long_fields) - 3),
            table_hint("data.csv")))

    def test_strict_refuses_with_its_one_warning_then_the_line(self):
        for what, data, warning in (
                ("R's quoted header", self.CASES[1][1], 'field 1 "\\"\\"" is not a number, read as 0'),
                ("a byte-order mark", self.CASES[6][1], 'field 1 "\\xef\\xbb\\xbf0.025" is not a number, read as 0'),
                ("a header word", "value\n1\n2\n", 'field 1 "value" is not a number, read as 0')):
            with self.subTest(what):
                self.fresh_dir()
                self.put("data.csv", data)
                self.put("lags.txt", b"keep me\r\n")
                status, out, err = self.run_program("--strict", "-a", "-i", "data.csv", "-o", "lags.txt")
                self.assertEqual((status, out, err),
                                 (REFUSED, b"", warnings("data.csv: " + warning, table_hint("data.csv"))))
                self.assertEqual(self.file("lags.txt"), b"keep me\r\n")

    def test_a_plain_series_with_a_stray_word_gets_its_warning_alone(self):
        for what, data, warning in (
                ("a word inside", "1.5\n2.5\noops\n3.5\n", 'field 3 "oops" is not a number, read as 0'),
                ("a word after the first number", "1.5,two,3.5,4", 'field 2 "two" is not a number, read as 0'),
                ("a unit", "1.5\n2.5kg\n3.5\n", 'field 2 "2.5kg": "kg" after the number ignored, read as 2.5')):
            with self.subTest(what):
                self.fresh_dir()
                self.put("data.txt", data)
                status, _, err = self.run_program("-a", "-i", "data.txt", "-o", "lags.txt")
                self.assertEqual((status, err), (NORMAL_END, warnings("data.txt: " + warning)))


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
