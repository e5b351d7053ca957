#!/usr/bin/env python3
"""autocor-plot from the series and for scripts: --series against the two
commands it stands for (from a file and from a pipe), autocor's warnings,
reports and statuses passed through, a pandas table drawn as its column
and its refusals in autocor's words, the table's options handed to autocor
(the arguments a stand-in autocor receives), the messages on files that
cannot be read or written in the form FILE: cause, the correlogram on
standard input, the
CSV and JSON tables read back to the very singles autocor wrote, --level
against the normal quantile, the refusals of values out of range, SVG titles
that stay XML, write failures in autocor-plot's own words, images written
through links, the layout (the axis fitted from lag 1, the key outside the
data, long titles wrapped) and the bash completion after grouped options and
after --.

    plot_series_test.py --script SCRIPT --source SOURCE_DIR [unittest options]

SCRIPT is the autocor-plot of the build tree, with autocor beside it.
"""
import argparse
import csv
import errno
import io
import json
import os
import re
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
# The end-to-end scripts' argument convention (runner.py), read here at
# import because the cases' defaults name the script.
_parser = argparse.ArgumentParser()
_parser.add_argument("--script", required=True, type=os.path.abspath)
_parser.add_argument("--source", required=True, type=os.path.abspath)
_options, _rest = _parser.parse_known_args()
SCRIPT, SOURCE = _options.script, _options.source
sys.argv[1:] = _rest
from plot_test import IMPULSE, read_png  # noqa: E402
AUTOCOR = os.path.join(os.path.dirname(SCRIPT), "autocor")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "autograf.dat")
SVG = "{http://www.w3.org/2000/svg}"


def single(x):
    """x rounded to an IEEE single, as a Python float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def noise(count, seed=12345):
    """A series of `count` pseudo-random values, as text autocor reads."""
    values, state = [], seed
    for _ in range(count):
        state = (state * 1103515245 + 12345) % 2**31
        values.append("%.6f" % (state / 2**31 - 0.5))
    return ("\n".join(values) + "\n").encode()


def file_texts(path):
    """The coefficient texts of a correlogram file, by lag."""
    with open(path, "rb") as f:
        return [line.split()[1].decode() for line in f.read().splitlines()]


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("AUTOCOR", "COLUMNS", "LINES")}
    env.update(extra)
    return env


@unittest.skipUnless(shutil.which("gnuplot") or os.environ.get("CI"), "gnuplot is not installed")
class SeriesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.series = self.write("series.txt", noise(203))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def run_plot(self, *args, stdin=b"", env=None, command=SCRIPT):
        return subprocess.run([command, *args], cwd=self.dir, capture_output=True, input=stdin,
                              env=env or environment(), timeout=60)

    def ok(self, *args, **kwargs):
        run = self.run_plot(*args, **kwargs)
        self.assertEqual((run.returncode, run.stderr), (0, b""), args)
        return run.stdout

    def two_commands(self, *plot_args):
        """autocor --all, then autocor-plot -n N on its correlogram: N and the
        result lines."""
        done = subprocess.run([AUTOCOR, "--all", "-i", self.series, "-o", os.path.join(self.dir, "lags.dat")],
                              capture_output=True, check=True, cwd=self.dir)
        lines = done.stdout.decode().splitlines()
        n = sum(1 for line in lines if line.startswith("S="))
        return n, lines, self.ok("-n", str(n), *plot_args, "lags.dat")

    def test_series_draws_what_the_two_commands_draw(self):
        with open(self.series, "rb") as f:
            piped = f.read()
        for args in (["--table"], ["--table", "--bands", "bartlett", "--level", "0.9"], ["--text"]):
            with self.subTest(args=args):
                n, _, expected = self.two_commands(*args)
                self.assertEqual(n, 203)
                self.assertEqual(self.ok("--series", self.series, *args), expected, "from a file")
                self.assertEqual(self.ok("--series", "-", *args, stdin=piped), expected, "from a pipe")
        # The same picture, pixel for pixel, and the default title with the
        # point count.
        self.two_commands("-o", "two.png")
        self.ok("--series", self.series, "-o", "one.png")
        self.ok("--series", "-", "-o", "pipe.png", stdin=piped)
        two = read_png(os.path.join(self.dir, "two.png"))
        self.assertEqual(read_png(os.path.join(self.dir, "one.png")), two)
        self.assertEqual(read_png(os.path.join(self.dir, "pipe.png")), two)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if not n.endswith(".png")),
                         ["lags.dat", "series.txt"], "no correlogram of --series left behind")

    def test_series_passes_autocor_warnings_reports_and_status_on(self):
        bad = self.write("bad.txt", b"1,2,x,4,5,6,7,8\n")
        constant = self.write("constant.txt", b"3,3,3,3,3\n")
        cases = [(["--series", bad, "--strict", "--table"], [AUTOCOR, "--all", "--strict", "-i", bad, "-o", "x.dat"]),
                 (["--series", constant, "--table"], [AUTOCOR, "--all", "-i", constant, "-o", "x.dat"]),
                 (["--series", "missing.txt", "-o", "c.png"], [AUTOCOR, "--all", "-i", "missing.txt", "-o", "x.dat"])]
        for plot_args, autocor_args in cases:
            with self.subTest(plot_args=plot_args):
                direct = subprocess.run(autocor_args, cwd=self.dir, capture_output=True)
                self.assertNotEqual(direct.returncode, 0)
                if os.path.exists(os.path.join(self.dir, "x.dat")):
                    os.remove(os.path.join(self.dir, "x.dat"))
                run = self.run_plot(*plot_args)
                self.assertEqual((run.returncode, run.stdout), (direct.returncode, b""))
                self.assertEqual(run.stderr, direct.stderr, "autocor's words, unchanged and alone")
                self.assertEqual(sorted(os.listdir(self.dir)), ["bad.txt", "constant.txt", "series.txt"],
                                 "no image, no correlogram")
        # A warning without --strict reaches standard error; the table
        # follows.
        run = self.run_plot("--series", bad, "--table")
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stderr, b'autocor: %s: field 3 "x" is not a number, read as 0\n' % bad.encode())
        self.assertEqual(len(run.stdout.splitlines()), 3, "the 8 points' lags 0 to 2")

    def test_a_pandas_table_draws_what_its_column_draws(self):
        # pandas' to_csv of a named Series: a header ",value", the index as
        # a column without a name, NaN as an empty field. The column is
        # named, or found (the index is never chosen); the table gives the
        # picture and the numbers of the plain series of the same texts.
        texts = noise(203).decode().split()
        table = self.write("data.csv", b",value\n" + b"".join(b"%d,%s\n" % (i, t.encode()) for i, t in enumerate(texts)))
        expected = self.ok("--series", self.series, "--table", "--format", "json")
        self.ok("--series", self.series, "-o", "plain.png")
        for args in (["--column", "value"], ["--column", "2"], ["--csv"], ["--missing", "skip"]):
            with self.subTest(args=args):
                self.assertEqual(self.ok("--series", table, *args, "--table", "--format", "json"), expected)
                self.ok("--series", table, *args, "-o", "table.png")
                self.assertEqual(read_png(os.path.join(self.dir, "table.png")), read_png(os.path.join(self.dir, "plain.png")))
        # A missing value is skipped with --missing skip: the series of the
        # other points; refused by default, in autocor's words and with its
        # status, and so is a table whose column cannot be chosen.
        gap = self.write("gap.csv", b",value\n" + b"".join(
            b"%d,%s\n" % (i, b"" if i == 7 else t.encode()) for i, t in enumerate(texts)))
        self.write("rest.txt", ("\n".join(texts[:7] + texts[8:]) + "\n").encode())
        self.assertEqual(self.ok("--series", gap, "--missing", "skip", "--table"),
                         self.ok("--series", "rest.txt", "--table"))
        two = self.write("two.csv", b"a,b\n1,2\n3,4\n5,6\n7,8\n")
        for table_args, autocor_args, status in (([gap, "--column", "value"], ["-i", gap, "--csv", "--column=value"], 65),
                                                 ([two, "--csv"], ["-i", two, "--csv"], 2),
                                                 ([two, "--column", "c"], ["-i", two, "--csv", "--column=c"], 2)):
            with self.subTest(table_args=table_args):
                direct = subprocess.run([AUTOCOR, "--all", *autocor_args, "-o", "x.dat"], cwd=self.dir, capture_output=True)
                self.assertEqual(direct.returncode, status, direct.stderr)
                self.assertNotEqual(direct.stderr, b"")
                run = self.run_plot("--series", *table_args, "-o", "refused.png")
                self.assertEqual((run.returncode, run.stdout, run.stderr), (status, b"", direct.stderr))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "refused.png")))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "x.dat")), "autocor's output untouched")

    def test_the_autocor_that_runs(self):
        # AUTOCOR names it; without it, the one beside the script, which the
        # build tree's script finds through a link too.
        fake = self.write("fake-autocor", b"#!/bin/sh\necho 'fake ran' >&2\nexit 7\n")
        os.chmod(fake, 0o755)
        run = self.run_plot("--series", self.series, "--table", env=environment(AUTOCOR=fake))
        self.assertEqual((run.returncode, run.stderr), (7, b"fake ran\n"))
        # One that cannot run, in the system's words for the cause.
        plain = self.write("plain", b"#!/bin/sh\n")
        os.chmod(plain, 0o644)
        for name, error in (("/nonexistent/autocor", errno.ENOENT), (self.dir, errno.EISDIR), (plain, errno.EACCES)):
            with self.subTest(autocor=name):
                run = self.run_plot("--series", self.series, "--table", env=environment(AUTOCOR=name))
                self.assertEqual((run.returncode, run.stderr.decode()),
                                 (1, "autocor-plot: %s: %s\n" % (name, os.strerror(error))))
        run = self.run_plot("--series", self.series, "--table", env=environment(AUTOCOR="no-such-autocor"))
        self.assertEqual((run.returncode, run.stderr), (1, b"autocor-plot: no-such-autocor: not found\n"))
        link = os.path.join(self.dir, "bin", "autocor-plot")
        os.mkdir(os.path.dirname(link))
        os.symlink(SCRIPT, link)
        self.assertEqual(self.ok("--series", self.series, "--table", command=link),
                         self.ok("--series", self.series, "--table"))

    def test_correlogram_on_standard_input(self):
        with open(DATA, "rb") as f:
            content = f.read()
        for args in (["--table", "-n", "27"], ["--text", "--bands", "none"]):
            with self.subTest(args=args):
                self.assertEqual(self.ok(*args, "-", stdin=content), self.ok(*args, DATA))
        run = self.run_plot("--table", "-", stdin=b" 0  1\r\n x\r\n")
        self.assertEqual((run.returncode, run.stdout), (1, b""))
        self.assertIn(b"the standard input, line 2 is not a lag and a coefficient", run.stderr)

    def tables(self, *args):
        return (self.ok("--table", "--format", "csv", *args).decode(),
                json.loads(self.ok("--table", "--format", "json", *args)))

    def test_csv_and_json_give_back_the_singles_autocor_wrote(self):
        # Number texts as autocor writes them (a bare point, E exponents,
        # the sign position) and as a file may hold them.
        texts = ["1", ".7900000214576721", "-.5", "7.480000000000000E-003", "-2.539062313735485E-002",
                 "+.25", "1.", "003.5E-1", "-1.000000047497451E-010"]
        path = self.write("c.dat", b"".join(b" %d             %s \r\n" % (k, t.encode()) for k, t in enumerate(texts)))
        for args in ([], ["-n", "35"], ["-n", "35", "--bands", "bartlett", "--level", ".99"], ["--lags", "2:5"]):
            with self.subTest(args=args):
                table, document = self.tables(*args, path)
                rows = list(csv.reader(io.StringIO(table)))
                self.assertEqual(rows[0], ["lag", "coefficient", "lower", "upper"])
                text_rows = [line.split() for line in self.ok("--table", *args, path).decode().splitlines()]
                lags = document["lags"]
                self.assertEqual([int(row[0]) for row in rows[1:]], [entry["lag"] for entry in lags])
                for row, entry, text_row in zip(rows[1:], lags, text_rows):
                    k = int(row[0])
                    expected = float(texts[k])
                    self.assertEqual(set(entry), {"lag", "coefficient", "lower", "upper"})
                    for value in (float(row[1]), entry["coefficient"], float(text_row[1])):
                        self.assertEqual(value, expected, (k, row, entry))
                        self.assertEqual(single(value), single(expected))
                    if "-n" in args and k > 0:
                        self.assertEqual((float(row[2]), float(row[3])), (entry["lower"], entry["upper"]))
                        self.assertEqual((entry["lower"], entry["upper"]),
                                         (float(text_row[2]), float(text_row[3])))
                        self.assertEqual(entry["lower"], -entry["upper"])
                    else:
                        self.assertEqual(row[2:], ["", ""], "no band: empty bounds")
                        self.assertEqual((entry["lower"], entry["upper"]), (None, None))
                        self.assertEqual(len(text_row), 2)
                self.assertEqual(document.get("n"), 35 if "-n" in args else None)
                self.assertEqual(document["bands"], "none" if "-n" not in args else
                                 "bartlett" if "bartlett" in args else "white")
                self.assertEqual(document["level"], 0.99 if ".99" in args else 0.95)
                self.assertNotIn("mean", document)
        # With --series: n, the mean and the sigma of autocor's result
        # lines, and the coefficients of its file, each the same single.
        n, lines, _ = self.two_commands("--table")
        _, document = self.tables("--series", self.series)
        self.assertEqual(document["n"], n)
        results = dict(re.match(r"(\w+) *= ?(\S+) $", line).groups() for line in lines[-2:])
        for name, key in (("priemer", "mean"), ("sigma", "sigma")):
            shown = results[name].replace("-.", "-0.") if results[name].startswith("-") else \
                re.sub(r"^\.", "0.", results[name])
            self.assertEqual(document[key], float(shown))
            self.assertEqual(single(document[key]), single(float(shown)))
        self.assertEqual([entry["coefficient"] for entry in document["lags"]],
                         [float(t) for t in file_texts(os.path.join(self.dir, "lags.dat"))])

    def test_level_sets_the_normal_quantile_of_both_bands(self):
        r = [float(t) for t in file_texts(DATA)]
        for level in ("0.5", "0.9", "0.95", "0.99", "0.999", "0.999999", "1e-6"):
            z = statistics.NormalDist().inv_cdf((1 + float(level)) / 2)
            for bands in ("white", "bartlett"):
                with self.subTest(level=level, bands=bands):
                    lags = json.loads(self.ok("--table", "--format", "json", "-n", "26", "--bands", bands,
                                              "--level", level, DATA))["lags"]
                    for k, entry in enumerate(lags[1:], 1):
                        spread = (1 if bands == "white" else 1 + 2 * sum(x * x for x in r[1:k])) / (26 - k)
                        self.assertAlmostEqual(entry["upper"], z * spread ** 0.5, delta=z * spread ** 0.5 * 1e-9)
        # The default is 0.95.
        self.assertEqual(self.ok("--table", "-n", "26", DATA), self.ok("--table", "-n", "26", "--level", "0.95", DATA))

    def test_values_out_of_range_are_refused(self):
        cases = [
            (["-n", ""], 1, "the point count must be a positive whole number, not ''"),
            (["-y", "-1e999:0"], 1, "the range must be MIN:MAX with MIN below MAX, each from -1000 to 1000, not '-1e999:0'"),
            (["-y", "0:1e999"], 1, "the range must be MIN:MAX with MIN below MAX, each from -1000 to 1000, not '0:1e999'"),
            (["-y", "-1001:0"], 1, "the range must be MIN:MAX with MIN below MAX, each from -1000 to 1000, not '-1001:0'"),
            (["-y", ""], 1, "the range must be MIN:MAX with MIN below MAX, each from -1000 to 1000, not ''"),
            (["--lags", ""], 1, "the lags must be FROM:TO with FROM not above TO, not ''"),
            (["--lags", "-1:2"], 1, "the lags must be FROM:TO from lag 0 up: FROM is negative, not '-1:2'"),
            (["--lags", ":-3"], 1, "the lags must be FROM:TO from lag 0 up: TO is negative, not ':-3'"),
            (["--level", "1"], 1, "the level must be a number from 0 to 1, both excluded, not '1'"),
            (["--level", "0"], 1, "the level must be a number from 0 to 1, both excluded, not '0'"),
            (["--level", "-0.5"], 1, "the level must be a number from 0 to 1, both excluded, not '-0.5'"),
            (["--level", ""], 1, "the level must be a number from 0 to 1, both excluded, not ''"),
            (["--level", "95%"], 1, "the level must be a number from 0 to 1, both excluded, not '95%'"),
            (["--level", "1e-400"], 1, "the level must be a number from 0 to 1, both excluded, not '1e-400'"),
            (["--bands", ""], 1, "the bands must be white, bartlett or none, not ''"),
            (["--band-style", "dots"], 1, "the band style must be line or shade, not 'dots'"),
            (["--band-style", ""], 1, "the band style must be line or shade, not ''"),
            (["--table", "--format", "xml"], 1, "the table's format must be text, csv or json, not 'xml'"),
            (["--table", "--format", ""], 1, "the table's format must be text, csv or json, not ''"),
            (["--series", ""], 1, "the series needs a name (- for the standard input)"),
            (["--strict"], 2, "--strict is passed on to autocor: only with --series"),
            (["--csv"], 2, "--csv is passed on to autocor: only with --series"),
            (["--column", "value"], 2, "--column is passed on to autocor: only with --series"),
            (["--missing", "skip"], 2, "--missing is passed on to autocor: only with --series"),
            (["--delimiter", ";"], 2, "--delimiter is passed on to autocor: only with --series"),
            (["--decimal-comma", "--csv"], 2, "--decimal-comma is passed on to autocor: only with --series"),
            (["--series", "s.txt", "--missing", "drop"], 1, "what a missing value does must be error, skip or zero, not 'drop'"),
            (["--series", "s.txt", "--missing", ""], 1, "what a missing value does must be error, skip or zero, not ''"),
            (["--series", "s.txt", DATA], 2, "--series makes the correlogram: no FILE with it"),
            (["--series", "s.txt", "-n", "27"], 2, "--series knows the point count: no -n with it"),
            (["--format", "csv"], 2, "--format is the format of --table"),
            (["--text", "--band-style", "shade"], 2, "--text draws the band's edges: --band-style line"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                run = self.run_plot(*args, "-o", "x.png", *([] if "--series" in args else [DATA])) \
                    if "--text" not in args else self.run_plot(*args, DATA)
                self.assertEqual((run.returncode, run.stdout), (status, b""), run.stderr)
                self.assertEqual(run.stderr.decode().splitlines()[0], "autocor-plot: " + message)
                self.assertEqual(sorted(os.listdir(self.dir)), ["series.txt"], "no image")

    def test_svg_titles_are_xml_text(self):
        cases = [("a ]]> b", "a ]]> b"), ("x < y & z > w", "x < y & z > w"),
                 (b"caf\xc3\xa9 \xff\xfe end", "café \ufffd\ufffd end"),
                 (b"over\xc0\x80long \xed\xa0\x80 half \xe2\x82", "over\ufffd\ufffdlong \ufffd\ufffd\ufffd half \ufffd\ufffd"),
                 (b"\xf0\x9f\x93\x88 \xc2\x9b C1", "\U0001F4C8 ? C1"), ('"quoted" \'single\'', '"quoted" \'single\'')]
        xmllint = shutil.which("xmllint")
        for title, shown in cases:
            with self.subTest(title=title):
                raw = title if isinstance(title, bytes) else title.encode()
                out = os.path.join(self.dir, "t.svg")
                run = subprocess.run([SCRIPT, "-n", "27", "-t", raw, "-o", out, DATA], capture_output=True, cwd=self.dir)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                if xmllint or os.environ.get("CI"):
                    lint = subprocess.run([xmllint or "xmllint", "--noout", out], capture_output=True)
                    self.assertEqual((lint.returncode, lint.stderr), (0, b""), "valid XML")
                texts = ["".join(e.itertext()) for e in ElementTree.parse(out).iter(SVG + "text")]
                self.assertIn(shown, texts, "the title as one text")
                # The PNG of the same title: no conversion warning of cairo.
                run = subprocess.run([SCRIPT, "-n", "27", "-t", raw, "-o", "t.png", DATA], capture_output=True, cwd=self.dir)
                self.assertEqual((run.returncode, run.stderr), (0, b""))

    def test_write_failures_in_its_own_words(self):
        os.symlink("/dev/full", os.path.join(self.dir, "full.png"))
        cases = [(["--table", DATA], "standard output"), (["--table", "--format", "json", "-n", "27", DATA], "standard output"),
                 (["--text", DATA], "standard output"), (["-o", "full.png", DATA], "full.png"),
                 (["--series", self.series, "--table", "--format", "csv"], "standard output")]
        for args, name in cases:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    run = subprocess.run([SCRIPT, *args], cwd=self.dir, stdout=full, stderr=subprocess.PIPE,
                                         env=environment(), stdin=subprocess.DEVNULL)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stderr.decode(), "autocor-plot: %s: No space left on device\n" % name)
        self.assertTrue(os.path.islink(os.path.join(self.dir, "full.png")), "the link is left as it is")
        # A reader that goes away ends the run quietly.
        big = self.write("big.dat", b"".join(b" %d  .5\r\n" % k for k in range(200000)))
        run = subprocess.run("%s --table %s | head -c 10 >/dev/null; echo ${PIPESTATUS[0]}"
                             % (shlex.quote(SCRIPT), shlex.quote(big)), shell=True, executable="/bin/bash",
                             capture_output=True, cwd=self.dir)
        self.assertEqual((run.stdout, run.stderr), (b"141\n", b""))

    def test_gnuplot_ended_by_a_signal_in_one_line(self):
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        for name, body, message in (("signal", "kill -SEGV $$", "autocor-plot: gnuplot was ended by the signal SEGV\n"),
                                    ("failure", "echo 'gnuplot: no' >&2; exit 3",
                                     "gnuplot: no\nautocor-plot: gnuplot could not draw the picture\n")):
            with self.subTest(name=name):
                fake = os.path.join(bin_dir, "gnuplot")
                with open(fake, "w") as f:
                    f.write("#!/bin/sh\ncat >/dev/null\n%s\n" % body)
                os.chmod(fake, 0o755)
                env = environment(PATH=bin_dir + os.pathsep + os.environ["PATH"])
                for args in (["-o", "c.png"], ["--text"]):
                    run = self.run_plot(*args, DATA, env=env)
                    self.assertEqual((run.returncode, run.stdout, run.stderr.decode()), (1, b"", message), args)
                    self.assertEqual(sorted(os.listdir(self.dir)), ["bin", "series.txt"])

    def test_image_names_and_links(self):
        os.mkdir(os.path.join(self.dir, "d"))
        os.symlink("d/real.png", os.path.join(self.dir, "link.png"))
        os.symlink("d/new.svg", os.path.join(self.dir, "dangling.svg"))
        os.symlink("link.png", os.path.join(self.dir, "chain.png"))
        for name, written in (("-lead.png", "-lead.png"), ("link.png", "d/real.png"), ("dangling.svg", "d/new.svg"),
                              ("chain.png", "d/real.png"), ("--x.pdf", "--x.pdf")):
            with self.subTest(name=name):
                self.ok("-n", "27", "-o", name, DATA)
                path = os.path.join(self.dir, written)
                self.assertFalse(os.path.islink(path))
                with open(path, "rb") as f:
                    self.assertIn(f.read(5), (b"\x89PNG\r", b"<?xml", b"%PDF-"))
        for name in ("link.png", "dangling.svg", "chain.png"):
            self.assertTrue(os.path.islink(os.path.join(self.dir, name)), "the link stays a link")
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "d"))), ["new.svg", "real.png"])

    def test_axis_fitted_from_lag_1_with_lag_0_to_the_top(self):
        # The largest random series: its coefficients are small; they fill
        # the height, and lag 0's stem runs to the top edge of the plot.
        self.series = self.write("big.txt", noise(16382, seed=7))
        self.ok("--series", self.series, "--lags", "0:60", "-o", "big.png")
        width, height, rows = read_png(os.path.join(self.dir, "big.png"))
        # The key's sample line: a horizontal run of the impulse colour.
        runs = [y for y, row in enumerate(rows) if re.search(r"x{20}", "".join("x" if px == IMPULSE else "." for px in row))]
        self.assertTrue(runs)
        columns = {}
        for y, row in enumerate(rows[:min(runs)]):
            for x, px in enumerate(row):
                if px == IMPULSE:
                    columns.setdefault(x, []).append(y)
        vertical = {x: ys for x, ys in columns.items() if len(ys) > 3}
        first = min(vertical)
        stems = [max(ys) - min(ys) for x, ys in vertical.items() if x > first + 4]
        self.assertGreater(max(stems), height * 0.2, "the largest coefficient spans a fifth of the image")
        border = min(y for y, row in enumerate(rows) if sum(1 for px in row if px == (0, 0, 0)) > width / 2)
        self.assertLessEqual(min(vertical[first]), border + 2, "lag 0 up to the top edge")
        # The key below every stem.
        self.assertGreater(min(runs), max(max(ys) for ys in vertical.values()), "the key outside the data")

    def test_text_layout(self):
        long_title = " ".join("word%d" % i for i in range(80))
        run = self.run_plot("--text", "-n", "27", "-t", long_title, DATA, env=environment(COLUMNS="60", LINES="30"))
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.decode().splitlines()
        self.assertLessEqual(max(len(line) for line in lines), 60)
        frame = [i for i, line in enumerate(lines) if re.match(r" *\S* *\+-{20,}\+$", line)]
        top, bottom = frame[0], frame[-1]
        title = [line.strip() for line in lines[:top] if line.strip()]
        self.assertEqual(title[0].split()[:3], ["word0", "word1", "word2"])
        self.assertEqual(len(title), 4, "three lines of title and the axis label")
        self.assertEqual(title[-1], "autocorrelation", "the axis label, above the axis")
        self.assertTrue(title[2].endswith("..."), "the rest shortened")
        self.assertEqual(" ".join(title[:3])[:-3].split()[:-1], long_title.split()[:len(" ".join(title[:3]).split()) - 1])
        below = [line.strip() for line in lines[bottom + 1:] if line.strip()]
        self.assertEqual(below[1], "lag", "below the lags' tics")
        key = " ".join(below[2:])
        self.assertIn("coefficient", key, "the key below the plot")
        self.assertIn("95% +-1.96/sqrt(n-k)", key)
        self.assertFalse(any("coefficient" in line for line in lines[top:bottom + 1]), "no key on the data")

    def test_band_styles(self):
        def reddish(rows):
            return sum(1 for row in rows for px in row if px[0] - px[2] > 15 and px[0] > 180)
        counts = {}
        for style in ("shade", "line", None):
            out = os.path.join(self.dir, "%s.png" % style)
            self.ok("-n", "27", "-o", out, *(["--band-style", style] if style else []), DATA)
            counts[style] = reddish(read_png(out)[2])
        self.assertGreater(counts["shade"], 100000, "a filled band")
        self.assertLess(counts["line"], 15000, "two dashed lines")
        self.assertEqual(counts[None], counts["shade"], "shaded by default")


# A stand-in autocor: it keeps its arguments (NUL after each) in $ARGUMENTS
# and writes the correlogram and the result lines of 5 points.
STAND_IN = b"""#!/bin/sh
printf '%s\\0' "$@" > "$ARGUMENTS"
for argument; do case $argument in --output=*) output=${argument#--output=} ;; esac; done
printf ' 0             1 \\r\\n 1             .25 \\r\\n' > "$output"
printf 'S= %s \\n' 1 3 6 10 15
printf 'priemer= 3 \\nsigma  = .7071067690849304 \\n'
"""


class TableOptionsTest(unittest.TestCase):
    """What --series hands to autocor, checked on the arguments it gets."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.stand_in = os.path.join(self.dir, "autocor")
        with open(self.stand_in, "wb") as f:
            f.write(STAND_IN)
        os.chmod(self.stand_in, 0o755)
        self.arguments = os.path.join(self.dir, "arguments")

    def autocor_arguments(self, *plot_args, stdin=b""):
        run = subprocess.run([SCRIPT, *plot_args, "--table", "--format", "json"], cwd=self.dir, input=stdin,
                             capture_output=True, env=environment(AUTOCOR=self.stand_in, ARGUMENTS=self.arguments))
        self.assertEqual((run.returncode, run.stderr), (0, b""), plot_args)
        self.assertEqual(json.loads(run.stdout)["n"], 5, "the count of the S= lines")
        with open(self.arguments, "rb") as f:
            arguments = f.read().decode().split("\0")[:-1]
        self.assertTrue(arguments[-1].startswith("--output="), arguments)
        return arguments[:-1]

    def test_the_table_options_reach_autocor(self):
        # Each of --column, --missing, --delimiter and --decimal-comma makes
        # the series a table: --csv for autocor, once; the last of a value
        # given twice; abbreviations and values that begin with a dash.
        cases = [
            ([], []),
            (["--strict"], ["--strict"]),
            (["--csv"], ["--csv"]),
            (["--csv", "--csv"], ["--csv"]),
            (["--column", "value"], ["--csv", "--column=value"]),
            (["--column=2"], ["--csv", "--column=2"]),
            (["--column", "-x", "--col", "my value"], ["--csv", "--column=my value"]),
            (["--missing", "skip"], ["--csv", "--missing=skip"]),
            (["--mi=zero"], ["--csv", "--missing=zero"]),
            (["--delimiter", ";"], ["--csv", "--delimiter=;"]),
            (["--delimiter", "\t", "--csv"], ["--csv", "--delimiter=\t"]),
            (["--decimal-comma"], ["--csv", "--decimal-comma"]),
            (["--decimal-comma", "--delimiter", "|", "--missing", "error", "--column", "Wert", "--strict"],
             ["--strict", "--csv", "--column=Wert", "--missing=error", "--delimiter=|", "--decimal-comma"]),
        ]
        for args, expected in cases:
            for series in ("data.csv", "-"):
                with self.subTest(args=args, series=series):
                    self.assertEqual(self.autocor_arguments("--series", series, *args),
                                     ["--all", *expected, "--input=" + series])

    def test_a_refused_table_is_autocor_s_refusal(self):
        # autocor's words and status, alone; nothing drawn or printed.
        refusal = self.write_autocor(b'echo \'autocor: t.csv: line 3, column value: missing value "NA"\' >&2\nexit 65\n')
        run = subprocess.run([SCRIPT, "--series", "t.csv", "--column", "value", "--table"], cwd=self.dir,
                             capture_output=True, env=environment(AUTOCOR=refusal))
        self.assertEqual((run.returncode, run.stdout, run.stderr),
                         (65, b"", b'autocor: t.csv: line 3, column value: missing value "NA"\n'))

    def write_autocor(self, body):
        path = os.path.join(self.dir, "refusing-autocor")
        with open(path, "wb") as f:
            f.write(b"#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path


class FileMessagesTest(unittest.TestCase):
    """autocor-plot's words on a file it cannot use: "autocor-plot: FILE:
    cause", the cause in the system's words (those of strerror), and a
    failed write of --help and --version as autocor words it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        os.mkdir(os.path.join(self.dir, "sub.png"))
        os.symlink("loop.dat", os.path.join(self.dir, "loop.dat"))
        os.symlink("gone.dat", os.path.join(self.dir, "dangling.dat"))
        locked = os.path.join(self.dir, "locked")
        os.mkdir(locked)
        shutil.copy(DATA, os.path.join(locked, "c.dat"))
        shutil.copy(DATA, os.path.join(self.dir, "secret.dat"))
        os.chmod(os.path.join(self.dir, "secret.dat"), 0)
        os.chmod(locked, 0o555)
        self.addCleanup(os.chmod, locked, 0o700)
        os.chmod(self.dir, 0o755)

    def run_plot(self, *args, stdout=subprocess.PIPE, env=None, prefix=()):
        return subprocess.run([*prefix, SCRIPT, *args], cwd=self.dir, stdout=stdout, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, env=env or environment())

    def unprivileged(self):
        """The prefix of a command that may not read or write every file:
        none for a user, setpriv to nobody for root (who may); None where
        root has no setpriv, or nobody cannot run the script."""
        if os.geteuid() != 0:
            return []
        setpriv = shutil.which("setpriv")
        prefix = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"] if setpriv else None
        if prefix and self.run_plot("--version", prefix=prefix).returncode == 0:
            return prefix
        return None

    def assert_message(self, run, line, what):
        self.assertEqual((run.returncode, run.stderr.decode()), (1, line + "\n"), what)
        self.assertEqual(run.stdout or b"", b"", what)

    def test_a_correlogram_that_cannot_be_read(self):
        cases = [("nonexist.dat", errno.ENOENT, ()), ("dangling.dat", errno.ENOENT, ()), ("sub.png", errno.EISDIR, ()),
                 ("loop.dat", errno.ELOOP, ()), ("nonexist/c.dat", errno.ENOENT, ()),
                 ("secret.dat/c.dat", errno.ENOTDIR, ())]
        prefix = self.unprivileged()
        if prefix is not None:
            cases += [("secret.dat", errno.EACCES, prefix), ("locked/c.dat", None, prefix)]
        for name, error, prefix in cases:
            with self.subTest(name=name):
                run = self.run_plot("--table", name, prefix=prefix)
                if error is None:
                    self.assertEqual((run.returncode, run.stderr), (0, b""), "a readable file")
                else:
                    self.assert_message(run, "autocor-plot: %s: %s" % (name, os.strerror(error)), name)

    @unittest.skipUnless(shutil.which("gnuplot") or os.environ.get("CI"), "gnuplot is not installed")
    def test_an_image_that_cannot_be_written(self):
        # A link is named as given, with the cause of the file it leads to.
        os.symlink("sub.png", os.path.join(self.dir, "link.png"))
        with open(os.path.join(self.dir, "kept.png"), "wb") as f:
            f.write(b"old")
        os.chmod(os.path.join(self.dir, "kept.png"), 0o444)
        cases = [("sub.png", errno.EISDIR, ()), ("link.png", errno.EISDIR, ()),
                 ("/nonexistent/dir/x.png", errno.ENOENT, ()), ("secret.dat/x.png", errno.ENOTDIR, ())]
        prefix = self.unprivileged()
        if prefix is not None:
            cases += [("locked/x.png", errno.EACCES, prefix), ("kept.png", errno.EACCES, prefix)]
        for name, error, prefix in cases:
            with self.subTest(name=name):
                run = self.run_plot("-n", "27", "-o", name, DATA, prefix=prefix)
                self.assert_message(run, "autocor-plot: %s: %s" % (name, os.strerror(error)), name)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["dangling.dat", "kept.png", "link.png", "locked", "loop.dat", "secret.dat", "sub.png"],
                         "no image, no temporary file")
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "locked"))), ["c.dat"])
        with open(os.path.join(self.dir, "kept.png"), "rb") as f:
            self.assertEqual(f.read(), b"old", "a file that cannot be written is left as it is")
        self.assertEqual(os.listdir(os.path.join(self.dir, "sub.png")), [])

    def test_temporary_files_that_cannot_be_made(self):
        # The correlogram of --series is the one temporary file; a table or
        # a picture of a file needs none.
        series = os.path.join(self.dir, "series.txt")
        with open(series, "wb") as f:
            f.write(noise(40))
        for tmpdir, error in (("/nonexistent", errno.ENOENT), (os.path.join(self.dir, "secret.dat"), errno.ENOTDIR)):
            with self.subTest(tmpdir=tmpdir):
                for args in (["--table"], ["-o", "x.png"]):
                    run = self.run_plot("--series", series, *args, env=environment(TMPDIR=tmpdir))
                    self.assert_message(run, "autocor-plot: %s: %s" % (tmpdir, os.strerror(error)), tmpdir)
                    self.assertFalse(os.path.exists(os.path.join(self.dir, "x.png")))
                run = self.run_plot("--table", DATA, env=environment(TMPDIR=tmpdir))
                self.assertEqual((run.returncode, run.stderr), (0, b""))

    def test_help_and_version_that_cannot_be_written(self):
        for args in (["--help"], ["-h"], ["--version"]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    run = self.run_plot(*args, stdout=full)
                self.assert_message(run, "autocor-plot: write error: " + os.strerror(errno.ENOSPC), args)
                closed = subprocess.run("exec %s %s >&-" % (shlex.quote(SCRIPT), args[0]), shell=True,
                                        capture_output=True)
                self.assert_message(closed, "autocor-plot: write error: " + os.strerror(errno.EBADF), args)


class CompletionTest(unittest.TestCase):
    def test_grouped_options_and_the_end_of_the_options(self):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        for name in ("a.dat", "s.txt", "c.png"):
            open(os.path.join(work, name), "w").close()
        # Tables as pandas, R and a European spreadsheet write them, the
        # first with a byte-order mark and CR LF, in a directory of their own.
        tables_dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tables_dir)
        tables = {"pandas.csv": b'\xef\xbb\xbf,value,"my ""best"" value"\r\n0,1.5,2\r\n',
                  "r.csv": b'"","x","NA","y;z"\n"1",1,NA,2\n', "eu.csv": b"Zeit;Wert;Wert 2\n1;1,5;2,5\n",
                  "numbers.csv": b"1.5,2,-3e4\n", "mixed.csv": b"a,b;c,d;e\tf\n",
                  "eudata.csv": b"1;2,5\n"}
        for name, content in tables.items():
            with open(os.path.join(tables_dir, name), "wb") as f:
                f.write(content)
        os.mkfifo(os.path.join(tables_dir, "fifo.csv"))  # never opened: no writer would come

        def table(name):
            return os.path.join(tables_dir, name)
        cases = [
            (["autocor", "-ai", ""], ["a.dat", "c.png", "s.txt"]),
            (["autocor", "-ao", "s"], ["s.txt"]),
            (["autocor", "-an", ""], []),
            (["autocor", "-ia", ""], ["--count", "--all", "--input", "--output", "--strict", "--quiet", "--csv",
                                      "--column", "--missing", "--delimiter", "--decimal-comma", "--help",
                                      "--version", "-n", "-a", "-i", "-o", "-q", "-h"]),
            (["autocor", "--c"], ["--count", "--csv", "--column"]),
            (["autocor", "--de"], ["--delimiter", "--decimal-comma"]),
            (["autocor", "--missing", ""], ["error", "skip", "zero"]),
            (["autocor", "-a", "--missing", "=", "s"], ["skip"]),
            (["autocor", "--delimiter", ""], []),
            # The header's names, quoted for the command line: from the
            # last input (also -ai FILE, -iFILE, --input=FILE), with the
            # delimiter found or given, and the decimal comma.
            (["autocor", "-a", "-i", table("pandas.csv"), "--column", ""], ["value", "my\\ \\\"best\\\"\\ value"]),
            (["autocor", "-ai", table("pandas.csv"), "--column", "v"], ["value"]),
            (["autocor", "-i" + table("pandas.csv"), "--column", "=", ""], ["value", "my\\ \\\"best\\\"\\ value"]),
            (["autocor", "-i", table("eu.csv"), "--input", "=", table("r.csv"), "--column", ""], ["x", "y\\;z"]),
            (["autocor", "-i", table("eu.csv"), "--csv", "--decimal-comma", "--column", ""], ["Zeit", "Wert", "Wert\\ 2"]),
            (["autocor", "-i", table("mixed.csv"), "--column", ""], ["a", "b\\;c", "$'d;e\\tf'"]),
            (["autocor", "-i", table("mixed.csv"), "--delimiter", "';'", "--column", ""], ["a\\,b", "c\\,d", "$'e\\tf'"]),
            (["autocor", "-i", table("mixed.csv"), "--delimiter", "\\;", "--column", ""], ["a\\,b", "c\\,d", "$'e\\tf'"]),
            (["autocor", "-i", table("mixed.csv"), "--delimiter", "$'\\t'", "--column", ""], ["a\\,b\\;c\\,d\\;e", "f"]),
            (["autocor", "-i", table("mixed.csv"), "--delimiter", "tab", "--column", ""], ["a\\,b\\;c\\,d\\;e", "f"]),
            (["autocor", "-i", table("numbers.csv"), "--column", ""], []),
            (["autocor", "-i", table("eudata.csv"), "--decimal-comma", "--column", ""], []),
            (["autocor", "-i", table("fifo.csv"), "--column", ""], []),
            (["autocor", "-i", "-", "--column", ""], []),
            (["autocor", "-i", table("absent.csv"), "--column", ""], []),
            (["autocor", "--", ""], []),
            (["autocor", "-a", "--", "-"], []),
            (["autocor-plot", "--", ""], ["a.dat"]),
            (["autocor-plot", "--", "a.dat", ""], []),
            (["autocor-plot", "--series", ""], ["a.dat", "c.png", "s.txt"]),
            (["autocor-plot", "--format", ""], ["text", "csv", "json"]),
            (["autocor-plot", "--band-style", "s"], ["shade"]),
            (["autocor-plot", "--level", ""], []),
            (["autocor-plot", "--se"], ["--series"]),
            (["autocor-plot", "--c"], ["--csv", "--column"]),
            (["autocor-plot", "--d"], ["--delimiter", "--decimal-comma"]),
            (["autocor-plot", "--missing", ""], ["error", "skip", "zero"]),
            (["autocor-plot", "--series", "s.txt", "--delimiter", ""], []),
            (["autocor-plot", "--series", table("pandas.csv"), "--column", ""], ["value", "my\\ \\\"best\\\"\\ value"]),
            (["autocor-plot", "--series", "=", table("eu.csv"), "--decimal-comma", "--column", "W"], ["Wert", "Wert\\ 2"]),
            (["autocor-plot", "--column", ""], []),
        ]
        script = ["cd %s" % shlex.quote(work)]
        for program in ("autocor", "autocor-plot"):
            script.append("source %s" % shlex.quote(os.path.join(SOURCE, "completion", program)))
        for words, _ in cases:
            script.append("COMP_WORDS=(%s); COMP_CWORD=%d; _%s; echo \"${#COMPREPLY[@]}:$(IFS='|'; echo \"${COMPREPLY[*]}\")\""
                          % (" ".join(shlex.quote(w) for w in words), len(words) - 1, words[0].replace("-", "_")))
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(script)], capture_output=True, text=True)
        self.assertEqual(done.stderr, "")
        for (words, expected), line in zip(cases, done.stdout.splitlines()):
            with self.subTest(words=words):
                count, offered = line.split(":", 1)
                self.assertEqual(sorted(offered.split("|") if int(count) else []), sorted(expected))
        # autocor-plot's alone reads the header with autocor's, found beside
        # it.
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                               "source %s; COMP_WORDS=(autocor-plot --series %s --column v); COMP_CWORD=4;"
                               " _autocor_plot; echo \"${COMPREPLY[*]}\"; complete -p autocor"
                               % (shlex.quote(os.path.join(SOURCE, "completion", "autocor-plot")),
                                  shlex.quote(table("pandas.csv")))],
                              capture_output=True, text=True)
        self.assertEqual((done.stdout, done.stderr), ("value\ncomplete -F _autocor autocor\n", ""))

    def test_the_options_offered_are_the_programs(self):
        # Every option of the getopt_long table of plot/plot_command_line.cpp
        # and its short options, and no other.
        with open(os.path.join(SOURCE, "plot", "plot_command_line.cpp"), encoding="utf-8") as f:
            source = f.read()
        table = re.search(r"const option longOptions\[\] = \{\n(.*?)\n\};", source, re.S).group(1)
        names = ["--" + name for name in re.findall(r'\{"([^"]+)", \w+, nullptr, [^}]+\}', table)]
        letters = re.search(r'shortOptions\[\] = "-:([^"]*)"', source).group(1)
        words = names + ["-" + letter for letter in letters.replace(":", "")]
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                               "source %s; COMP_WORDS=(autocor-plot -); COMP_CWORD=1; _autocor_plot;"
                               " printf '%%s\\n' \"${COMPREPLY[@]}\"" % shlex.quote(os.path.join(SOURCE, "completion", "autocor-plot"))],
                              capture_output=True, text=True)
        self.assertEqual(done.stderr, "")
        self.assertEqual(sorted(done.stdout.split()), sorted(words))


if __name__ == "__main__":
    unittest.main()
