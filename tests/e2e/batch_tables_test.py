#!/usr/bin/env python3
"""Batch runs on tables (--csv): the files that pandas, R and numpy write,
generated here as those tools write them, give exactly the result lines and
the autograf.dat of a plain file of the same singles; missing values,
words, a column that cannot be chosen are refused with their status and
words, and the output is left as it was; a table arrives through a pipe
and a FIFO as well as from a file.

    batch_tables_test.py --program PATH [unittest options]
"""
import os
import random
import struct
import sys
import threading
from fractions import Fraction

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_process import BatchRun  # noqa: E402
from common import NORMAL_END, Case, ExitStatus, report_line, warnings  # noqa: E402
from runner import run_cases  # noqa: E402

PROGRAM = None
REFUSED = ExitStatus("exit", 65)
USAGE = ExitStatus("exit", 2)


def round_to_bits(value, bits, lowest):
    """The Fraction `value` rounded to `bits` significant bits, nearest, ties
    to even, no bit below 2^lowest (subnormals)."""
    if value == 0:
        return Fraction(0)
    sign = -1 if value < 0 else 1
    a = abs(value)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    quantum = Fraction(2) ** max(e - bits + 1, lowest)
    q, r = divmod(a, quantum)
    if r * 2 > quantum or (r * 2 == quantum and q % 2 == 1):
        q += 1
    return sign * q * quantum


def single_of_text(text):
    """The single that a table's number text is stored as: its exact value
    rounded to 64 bits, then to a single; None beyond a single's range."""
    value = round_to_bits(Fraction(text), 64, -16445)
    single = round_to_bits(value, 24, -149)
    if abs(single) >= 2 ** 128:
        return None
    return struct.unpack("f", struct.pack("f", float(single)))[0]


def plain_text(single):
    """A field of a plain series that stores `single`: 9 digits are enough."""
    return "%.9g" % single


def ar1(count, phi, seed, scale=1.0, offset=0.0):
    rng = random.Random(seed)
    x, series = 0.0, []
    for _ in range(count):
        x = phi * x + rng.gauss(0, 1)
        series.append(offset + scale * x)
    return series


class TableCase(Case):
    def run_program(self, *arguments, stdin=None):
        with BatchRun([PROGRAM] + list(arguments), cwd=self.dir, stdin=stdin) as run:
            return run.wait_exit(), run.stdout(), run.stderr()

    def plain_run(self, singles, *options):
        """The result lines and autograf.dat of a plain file of `singles`."""
        self.put("plain.dat", "\r\n".join(plain_text(s) for s in singles) + "\r\n")
        status, out, err = self.run_program("-a", "-i", "plain.dat", "-o", "plain.txt", *options)
        self.assertEqual((status, err), (NORMAL_END, b""))
        return out, self.file("plain.txt")

    def assert_table_reads_as(self, name, data, singles, *options):
        self.put(name, data)
        status, out, err = self.run_program("--csv", "-a", "-i", name, "-o", "table.txt", *options)
        self.assertEqual((status, err), (NORMAL_END, b""), name)
        expected_out, expected_lags = self.plain_run(singles)
        self.assert_same(out, expected_out, "the result lines of " + name)
        self.assert_same(self.file("table.txt"), expected_lags, "the coefficients of " + name)


class OtherToolsFiles(TableCase):
    def test_pandas_to_csv_of_small_values(self):
        # pd.Series(x).to_csv(): a header with an unnamed index, repr texts
        # of 17 significant digits, below 0.1 longer than 18 digits.
        series = [v / 40 for v in ar1(300, 0.6, 1)]
        texts = [repr(v) for v in series]
        self.assertTrue(sum(len(t.lstrip("-").replace(".", "")) > 18 for t in texts) > 100)
        data = ",0\n" + "".join("%d,%s\n" % (i, t) for i, t in enumerate(texts))
        self.assert_table_reads_as("gdp.csv", data, [single_of_text(t) for t in texts])

    def test_r_write_csv_with_row_names_and_na_skipped(self):
        # write.csv(data.frame(x = ...)): quoted header and row names, NA.
        series = ar1(200, 0.4, 2, scale=100, offset=1000)
        texts = ["%.15g" % v for v in series]
        for i in (0, 17, 18, 150):
            texts[i] = "NA"
        data = '"","x"\r\n' + "".join('"%d",%s\r\n' % (i + 1, t) for i, t in enumerate(texts))
        self.assert_table_reads_as("nile.csv", data, [single_of_text(t) for t in texts if t != "NA"],
                                   "--missing", "skip")

    def test_numpy_savetxt_default(self):
        series = ar1(257, -0.3, 3, scale=1e-3)
        texts = ["%.18e" % v for v in series]
        self.assert_table_reads_as("x.txt", "".join(t + "\n" for t in texts), [single_of_text(t) for t in texts])

    def test_a_european_spreadsheet(self):
        series = ar1(64, 0.5, 4, scale=10)
        texts = ["%.6f" % v for v in series]
        data = "\ufeffDatum;Wert\r\n".encode() + "".join(
            "2024-01-%02d;%s\r\n" % (i % 28 + 1, t.replace(".", ",")) for i, t in enumerate(texts)).encode()
        self.assert_table_reads_as("wert.csv", data, [single_of_text(t) for t in texts], "--decimal-comma")

    def test_a_column_chosen_by_name_and_by_number(self):
        rows = [(i, 3 * i + 0.5, (i * 7) % 11) for i in range(40)]
        data = "t,a b,c\n" + "".join("%d,%s,%d\n" % r for r in rows)
        for option in ("a b", "2"):
            with self.subTest(option):
                self.assert_table_reads_as("t.csv", data, [r[1] for r in rows], "--column", option)
        self.assert_table_reads_as("t.csv", data, [r[2] for r in rows], "--column", "c")

    def test_count_reads_the_first_points(self):
        texts = ["%.17g" % v for v in ar1(50, 0.5, 5)]
        self.put("s.csv", "v\n" + "".join(t + "\n" for t in texts))
        status, out, err = self.run_program("--csv", "-n", "20", "-i", "s.csv", "-o", "table.txt")
        self.assertEqual((status, err), (NORMAL_END, b""))
        self.put("plain.dat", "\n".join(plain_text(single_of_text(t)) for t in texts))
        _, expected_out, _ = self.run_program("-n", "20", "-i", "plain.dat", "-o", "plain.txt")
        self.assertEqual(out, expected_out)
        self.assertEqual(self.file("table.txt"), self.file("plain.txt"))


class Streams(TableCase):
    DATA = "x\n" + "".join("%d\n" % ((i * 37) % 101) for i in range(500))

    def expected(self):
        return self.plain_run([float((i * 37) % 101) for i in range(500)])

    def test_standard_input_from_a_pipe(self):
        read, write = os.pipe()
        feeder = threading.Thread(target=lambda: (os.write(write, self.DATA.encode()), os.close(write)))
        feeder.start()
        status, out, err = self.run_program("--csv", "-a", "-i", "-", "-o", "table.txt", stdin=read)
        os.close(read)
        feeder.join()
        self.assertEqual((status, err), (NORMAL_END, b""))
        expected_out, expected_lags = self.expected()
        self.assertEqual(out, expected_out)
        self.assertEqual(self.file("table.txt"), expected_lags)

    def test_a_fifo_written_in_pieces(self):
        fifo = self.path("t.fifo")
        os.mkfifo(fifo)
        data = self.DATA.encode()

        def write():
            with open(fifo, "wb") as f:
                for at in range(0, len(data), 333):
                    f.write(data[at:at + 333])
                    f.flush()
        feeder = threading.Thread(target=write)
        feeder.start()
        status, out, err = self.run_program("--csv", "-a", "-i", "t.fifo", "-o", "table.txt")
        feeder.join()
        self.assertEqual((status, err), (NORMAL_END, b""))
        expected_out, expected_lags = self.expected()
        self.assertEqual(out, expected_out)
        self.assertEqual(self.file("table.txt"), expected_lags)


class Refusals(TableCase):
    MISSING_HINT = " (--missing skip leaves such records out, --missing zero reads them as 0)"
    # what, the table, options, status, the words after "autocor: t.csv: "
    CASES = [
        ("NA", "date,value\n1958-03-29,315.7\n1958-04-05,NA\n", [], REFUSED,
         'line 3, column value: missing value "NA"' + MISSING_HINT),
        ("pandas' empty field", ",value\n0,1.5\n1,\n2,2.5\n", [], REFUSED,
         "line 3, column value: missing value (an empty field)" + MISSING_HINT),
        ("a word", "v\n1\n2\n1.5kg\n", [], REFUSED, 'line 4, column v: "1.5kg" is not a number'),
        ("inf", "v\n1\n2\ninf\n", [], REFUSED, 'line 4, column v: "inf" is not a number'),
        ("a decimal comma not asked for", "a;b\nx;1,5\ny;2,5\n", ["--column", "b"], REFUSED,
         "line 2, column b: \"1,5\" is not a number (with --decimal-comma, ',' is the decimal point)"),
        ("a quote left open", 'v\n1\n"2\n3\n', [], REFUSED,
         "line 3: a quote out of place, or a quoted field that is not closed"),
        ("two columns of numbers", "a,b\n1,2\n3,4\n", [], USAGE,
         'more than one column holds numbers: 1 "a", 2 "b"; choose one with --column'),
        ("no column of numbers", "a,b\n1,x\ny,2\n", [], USAGE,
         'no column holds only numbers: 1 "a" (line 3: "y"), 2 "b" (line 2: "x"); choose one with --column'),
        ("a name that is not there", "a,b\n1,x\n", ["--column", "value"], USAGE,
         'no column is named "value": the columns are 1 "a", 2 "b"'),
        ("a number beyond the columns", "a,b\n1,x\n", ["--column", "3"], USAGE,
         'no column 3: the table has 2 columns: 1 "a", 2 "b"'),
    ]

    def test_each_refusal_leaves_the_output_as_it_was(self):
        for what, data, options, status, words in self.CASES:
            for count in (["-a"], ["-n", "2"]):
                with self.subTest(what=what, count=count):
                    self.fresh_dir()
                    self.put("t.csv", data)
                    self.put("lags.txt", b"keep me\r\n")
                    got = self.run_program("--csv", *count, "-i", "t.csv", "-o", "lags.txt", *options)
                    self.assertEqual(got, (status, b"", warnings("t.csv: " + words)))
                    self.assertEqual(self.file("lags.txt"), b"keep me\r\n")
                    got = self.run_program("--csv", *count, "-i", "t.csv", "-o", "new.txt", *options)
                    self.assertEqual(got[0], status)
                    self.assertIsNone(self.file("new.txt"))

    def test_missing_values_read_as_zero_are_warned_of(self):
        self.put("t.csv", "v\n1\nNA\n2\n\n3\n")
        status, out, err = self.run_program("--csv", "-a", "-i", "t.csv", "-o", "lags.txt", "--missing", "zero")
        self.assertEqual((status, err), (NORMAL_END, warnings(
            't.csv: line 3, column v: missing value "NA", read as 0',
            "t.csv: line 5, column v: missing value (an empty field), read as 0")))
        expected_out, expected_lags = self.plain_run([1, 0, 2, 0, 3])
        self.assertEqual((out, self.file("lags.txt")), (expected_out, expected_lags))

    def test_a_number_beyond_a_single_is_error_6_at_its_place(self):
        self.put("t.csv", "v\n1\n2\n3.5e38\n4\n")
        self.put("plain.dat", "1,2,3.5e38,4")
        status, out, err = self.run_program("--csv", "-a", "-i", "t.csv", "-o", "lags.txt")
        plain = self.run_program("-a", "-i", "plain.dat", "-o", "plain.txt")
        self.assertEqual((status, out), plain[:2])
        report = plain[2].split(b"\n")[0]
        self.assertEqual(err, report + b"\n" + warnings('t.csv: line 4, column v: "3.5e38" is beyond the range '
                                                        'of a single'))

    def test_more_points_than_the_limit_are_error_7_as_for_a_plain_file(self):
        self.put("t.csv", "v\n" + "1\n2\n" * 8200)
        self.put("plain.dat", "1\n2\n" * 8200)
        table = self.run_program("--csv", "-a", "-i", "t.csv", "-o", "lags.txt")
        plain = self.run_program("-a", "-i", "plain.dat", "-o", "plain.txt")
        self.assertEqual(table[:2], plain[:2])
        self.assertEqual(table[2].split(b"\n")[0], plain[2].split(b"\n")[0])
        self.assertNotEqual(table[0], NORMAL_END)

    def test_an_input_that_cannot_be_read_fails_as_a_plain_file_does(self):
        os.mkdir(self.path("folder.csv"))
        for name, code in (("none.csv", 53), ("folder.csv", 75)):
            for count in (["-a"], ["-n", "3"]):
                with self.subTest(name=name, count=count):
                    table = self.run_program("--csv", *count, "-i", name, "-o", "lags.txt")
                    plain = self.run_program(*count, "-i", name, "-o", "lags.txt")
                    self.assertEqual(table, plain)
                    self.assertEqual(table[2].split(b"\n")[0] + b"\n", report_line(code, 601).split(b"\n")[0] + b"\n")


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
