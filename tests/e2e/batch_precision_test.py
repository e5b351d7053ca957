#!/usr/bin/env python3
"""Batch runs on series far from 0, whose coefficients single precision
cannot carry: the warning's words with the digits kept, its place after the
other warnings, none for a series near 0 or one that keeps its digits, none
after an error report, and the status of the run either way.

    batch_precision_test.py --program PATH [unittest options]
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_process import BatchRun  # noqa: E402
from common import NORMAL_END, Case, ExitStatus, report_line, warnings  # noqa: E402
from runner import run_cases  # noqa: E402

PROGRAM = None


def ar1(n, offset, seed, phi=0.5):
    """The texts of an AR(1) series at `offset` with six decimals, its
    innovations sums of three uniform numbers (a generator of its own, the
    same numbers on every Python)."""
    state = seed

    def uniform():
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) % 2 ** 64
        return (state >> 11) / 2.0 ** 53

    y, texts = 0.0, []
    for t in range(n + 100):
        y = phi * y + 2 * (uniform() + uniform() + uniform() - 1.5)
        if t >= 100:
            texts.append("%.6f" % (offset + y))
    return texts


def single_text(text):
    """The single a text is stored as, in the number text of a value with
    at most 16 digits and no exponent."""
    return "%.16g" % struct.unpack("<f", struct.pack("<f", float(text)))[0]


def lines(texts):
    return "\n".join(texts) + "\n"


ADVICE = "; subtract an offset first"


def kept(mean, ratio, digits):
    return ("data.txt: the mean %s is %s times the series' spread: in single precision the coefficients keep %s" %
            (mean, ratio, digits) + ADVICE)


class BatchCase(Case):
    def run_program(self, *arguments, stdin=None):
        with BatchRun([PROGRAM] + list(arguments), cwd=self.dir, stdin=stdin) as run:
            return run.wait_exit(), run.stdout(), run.stderr()


class FarSeries(BatchCase):
    # what, the series, the warning: the estimate's digits from none to two.
    CASES = [
        ("400 points at 3*10^6", lines(ar1(400, 3e6, 4)), kept("3000000", "2.4e+06", "no correct digit")),
        ("200 points at 3*10^6", lines(ar1(200, 3e6, 2)), kept("3000000", "2.8e+06", "about 1 correct digit")),
        ("400 points at 3*10^5", lines(ar1(400, 3e5, 6)), kept("300000.1", "2.7e+05", "about 2 correct digits")),
        ("one value at 10^6", "1000000.1\n" * 100,
         "data.txt: every point is 1000000.125, but in single precision the mean is not: "
         "the coefficients mean nothing" + ADVICE),
    ]

    def test_each_gets_a_warning_with_the_digits_it_keeps(self):
        for what, series, warning in self.CASES:
            with self.subTest(what):
                self.fresh_dir()
                self.put("data.txt", series)
                points = series.count("\n")
                status, out, err = self.run_program("-a", "-i", "data.txt", "-o", "lags.txt")
                self.assertEqual((status, err), (NORMAL_END, warnings(warning)))
                # The results are the run's, whole: every sum, the mean and
                # sigma, and every lag written.
                self.assertEqual(out.count(b"\n"), points + 2)
                self.assertEqual(self.file("lags.txt").count(b"\r\n"), points // 4 + 1)
                # The same with the count given, and with --quiet.
                self.assertEqual(self.run_program("-n", str(points), "-i", "data.txt", "-o", "lags2.txt"),
                                 (status, out, err))
                self.assertEqual(self.file("lags2.txt"), self.file("lags.txt"))
                self.assertEqual(self.run_program("-q", "-a", "-i", "data.txt", "-o", "-"),
                                 (status, self.file("lags.txt"), err))

    def test_the_warning_follows_the_field_warnings(self):
        texts = ar1(200, 3e6, 2)
        texts[6] += "kg"   # read in part, as the same number
        self.put("data.txt", lines(texts))
        status, _, err = self.run_program("-a", "-i", "data.txt", "-o", "lags.txt")
        self.assertEqual((status, err), (NORMAL_END, warnings(
            'data.txt: field 7 "%s": "kg" after the number ignored, read as %s' % (texts[6], single_text(texts[6][:-2])),
            self.CASES[1][2])))

    def test_the_warning_names_the_input_as_the_words_do(self):
        self.put("data.txt", lines(ar1(400, 3e6, 4)))
        with open(self.path("data.txt"), "rb") as series:
            status, _, err = self.run_program("-a", "-i", "-", "-o", "lags.txt", stdin=series)
        self.assertEqual((status, err), (NORMAL_END, warnings(self.CASES[0][2].replace("data.txt", "standard input", 1))))
        os.rename(self.path("data.txt"), self.path("Autocor.dat"))
        status, _, err = self.run_program("-a")
        self.assertEqual((status, err), (NORMAL_END, warnings(self.CASES[0][2].replace("data.txt", "Autocor.dat", 1))))

    def test_no_warning_after_an_error_report(self):
        self.put("data.txt", lines(ar1(400, 3e6, 4)))
        os.mkdir(self.path("lags.txt"))
        status, _, err = self.run_program("-a", "-i", "data.txt", "-o", "lags.txt")
        self.assertEqual((status, err), (ExitStatus("exit", 75), report_line(75, 1101, "lags.txt: Is a directory")))
        status, _, err = self.run_program("-n", "401", "-i", "data.txt", "-o", "out.txt")
        self.assertEqual((status, err), (ExitStatus("exit", 62),
                                         report_line(62, 703, "data.txt holds 400 numbers; 401 were asked for")))


class NearSeries(BatchCase):
    def test_a_series_that_keeps_its_digits_gets_none(self):
        for what, series in (
                ("the series at 0", lines(ar1(400, 0, 6))),
                ("the series at 10^3", lines(ar1(400, 1e3, 6))),
                ("far, but its errors below 10^-3", lines(ar1(400, 1e5, 3))),
                ("whole numbers near 10^5", lines("%d" % (100000 + 10 * i % 97) for i in range(400))),
                ("the worked example", "1,2,3,4")):
            with self.subTest(what):
                self.fresh_dir()
                self.put("data.txt", series)
                status, _, err = self.run_program("-a", "-i", "data.txt", "-o", "lags.txt")
                self.assertEqual((status, err), (NORMAL_END, b""))


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
