#!/usr/bin/env python3
"""autocor-plot on a correlogram as autocor writes it (CR LF, sign position,
E exponents): a PNG of the requested size with one impulse per lag, a line
for many lags, SVG and PDF by the name, the picture as text, the bands and
the lags drawn through --table, the coefficient axis fitted to the
coefficients, and clear failures, with no image and nothing on standard
output, for input that is not a correlogram, an image that cannot be
written and options out of range.

    plot_test.py --script PATH --version VERSION [unittest options]
"""
import math
import os
import statistics
import re
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from common import NORMAL_END, Case  # noqa: E402
from runner import run_cases  # noqa: E402
from tmux_harness import PaneRun  # noqa: E402

SCRIPT = None
VERSION = None
DATA = os.path.join(os.path.dirname(__file__), "data", "autograf.dat")
# The point counts that give the seven lags of DATA.
POINTS = range(24, 28)
IMPULSE = (0x20, 0x60, 0xA0)
# The bands' quantile: the normal distribution's at 0.975, for the level 0.95.
Z = statistics.NormalDist().inv_cdf(0.975)


def read_png(path):
    """Decodes an 8-bit RGB or RGBA non-interlaced PNG: (width, height, rows)."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(blob):
        length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
        body = blob[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    bpp = 3 if colour == 2 else 4
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def impulse_columns(rows):
    """Groups of adjacent x columns that hold the impulse colour, leaving out
    horizontal runs (the key's sample line)."""
    xs = set()
    for row in rows:
        run = []
        for x, px in enumerate(row + [None]):
            if px == IMPULSE:
                run.append(x)
                continue
            if 0 < len(run) <= 8:
                xs.update(run)
            run = []
    groups = []
    for x in sorted(xs):
        if groups and x - groups[-1][-1] <= 1:
            groups[-1].append(x)
        else:
            groups.append([x])
    return groups


def bluish(px):
    """A pixel of the coefficients' colour, blended into the white or not."""
    return px[2] - px[0] > 60


def coefficients(path):
    """The coefficients of a correlogram file, by lag."""
    with open(path, "rb") as f:
        return [float(line.split()[1]) for line in f.read().splitlines()]


def correlogram(values):
    """A correlogram file's bytes, as autocor writes them, of `values`."""
    return b"".join(b" %d%s %.9g \r\n" % (k, b" " * (11 - len(str(k))), v) for k, v in enumerate(values))


def impulse_height(rows):
    """The number of image rows that hold the impulse colour."""
    return sum(1 for row in rows if IMPULSE in row)


@unittest.skipUnless(shutil.which("gnuplot") or os.environ.get("CI"), "gnuplot is not installed")
class PlotTest(Case):
    def plot(self, *args, cwd=None):
        return subprocess.run([SCRIPT, *args], cwd=cwd or self.dir, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)

    def write(self, name, content):
        self.put(name, content)
        return self.path(name)

    def images(self):
        """The images and temporary images in the directory."""
        return sorted(n for n in os.listdir(self.dir)
                      if n.lower().endswith((".png", ".svg", ".pdf")) or n.startswith(".autocor"))

    def assert_refused(self, run, status, message, what):
        """A failure: `status`, `message` on standard error, nothing on standard output,
        and no image (nor a temporary one) left in the directory."""
        self.assertEqual(run.returncode, status, (what, run.stderr))
        self.assertIn(message, run.stderr, what)
        self.assertEqual(run.stdout, "", what)
        self.assertEqual(self.images(), [], what)

    def test_image_of_the_requested_size_with_every_lag(self):
        out = self.path("c.png")
        run = self.plot("-n", "27", "-s", "640x360", "-o", out, DATA)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, "")
        width, height, rows = read_png(out)
        self.assertEqual((width, height), (640, 360))
        # Seven lags, seven impulses (a coefficient near 0 still gets its dot).
        self.assertEqual(len(impulse_columns(rows)), 7)
        self.assertEqual(sorted(os.listdir(self.dir)), ["c.png"], "no temporary file left")

    def test_default_names_in_the_current_directory(self):
        shutil.copy(DATA, self.path("autograf.dat"))
        run = self.plot()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(read_png(self.path("autograf.png"))[:2], (800, 500))

    def test_every_line_that_is_not_a_lag_and_a_coefficient_is_refused(self):
        good = b" 0             1 \r\n"
        cases = [
            (b" 1  abc\r\n", 2),
            (b" 1 \r\n", 2),
            (b" 1  .5  .5\r\n", 2),
            (b"-1  .5\r\n", 2),
            (b" 1.5  .5\r\n", 2),
            (b" x  .5\r\n", 2),
            (b" 1  .5x\r\n", 2),
            (b" 1  1E\r\n", 2),
            (b"\r\n", 2),
            (b" 1  .5\r 2  .5\r\n", 2),
            (b" 1  \x1b[2J\x00\r\n", 2),
            (b" 1  .5\r\n 2  ,5\r\n", 3),
        ]
        for tail, line in cases:
            with self.subTest(tail=tail):
                bad = self.write("bad.dat", good + tail)
                run = self.plot("-o", self.path("x.png"), bad)
                self.assert_refused(run, 1, "bad.dat, line %d is not a lag and a coefficient" % line, tail)
                self.assertNotIn("\x1b", run.stderr, "control bytes of the line are not echoed")

    def test_a_file_without_lags_is_refused(self):
        for name, content in (("empty.dat", b""),):
            run = self.plot("-o", "x.png", self.write(name, content))
            self.assert_refused(run, 1, "holds no lag", name)
        run = self.plot("-o", "x.png", "missing.dat")
        self.assert_refused(run, 1, "autocor-plot: missing.dat: No such file or directory\n", "missing")
        run = self.plot("-o", "x.png", self.dir)
        self.assert_refused(run, 1, "autocor-plot: %s: Is a directory\n" % self.dir, "directory as input")

    def test_an_image_that_cannot_be_written_is_refused_before_drawing(self):
        os.mkdir(self.path("sub.png"))
        for out, message in (("/nonexistent/dir/x.png", "autocor-plot: /nonexistent/dir/x.png: No such file or directory"),
                             ("sub.png", "autocor-plot: sub.png: Is a directory"),
                             ("", "needs a name")):
            with self.subTest(out=out):
                run = subprocess.run([SCRIPT, "-o", out, DATA], cwd=self.dir, capture_output=True,
                                     stdin=subprocess.DEVNULL)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(message.encode(), run.stderr)
                self.assertEqual(run.stdout, b"", "no image bytes on standard output")
                self.assertNotIn(b"PNG", run.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ["sub.png"])

    def test_options_out_of_range_are_refused(self):
        cases = [
            (["-s", "10x10"], "size"), (["-s", "199x500"], "size"), (["-s", "800x5001"], "size"),
            (["-s", "big"], "size"), (["-s", "0800x0500x1"], "size"),
            (["-n", "-3"], "point count"), (["-n", "x"], "point count"), (["-n", "0"], "point count"),
            (["-n", "25.5"], "point count"),
            (["--bands", "wide"], "white, bartlett or none"), (["--bands", "white"], "need the point count"),
            (["--bands", "bartlett"], "need the point count"),
            (["--lags", "4:2"], "lags"), (["--lags", "a:b"], "lags"), (["--lags", "3"], "lags"),
            (["--lags", "-1:2"], "lags"), (["--lags", "7:9"], "no lag from 7 to 9"),
            (["-y", "1:0"], "range"), (["-y", "0:0"], "range"), (["-y", "a:b"], "range"), (["-y", "1"], "range"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assert_refused(self.plot(*args, "-o", "x.png", DATA), 1, message, args)

    def test_usage_errors_exit_with_status_2(self):
        for args in (["--frobnicate"], ["-x"], ["-n"], [DATA, DATA], ["--bands"], ["--text", "-o", "x.png"],
                     ["--text", "-s", "800x500"], ["--text", "--table"]):
            with self.subTest(args=args):
                self.assert_refused(self.plot(*args), 2, "usage: autocor-plot", args)

    def test_help_and_version(self):
        for args in (["-h"], ["--help"]):
            run = self.plot(*args)
            self.assertEqual((run.returncode, run.stderr), (0, ""), args)
            self.assertTrue(run.stdout.startswith("usage: autocor-plot"), run.stdout)
            self.assertIn("-y", run.stdout)
        run = self.plot("--version")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0], "autocor-plot %s" % VERSION)
        self.assertRegex(lines[1], r"^Copyright \(C\) \d{4}(-\d{4})? \S")
        self.assertIn("MIT", lines[2])
        self.assertIn("There is NO WARRANTY, to the extent permitted by law.", lines)

    def test_coefficient_axis_fitted_to_the_coefficients(self):
        # Small coefficients fill the height by default; a range given by -y
        # squeezes them back into a strip.
        small = self.write("small.dat", b" 1             .02 \r\n 2            -.01 \r\n"
                                        b" 3             1.5E-002 \r\n")
        fitted, fixed = self.path("fitted.png"), self.path("fixed.png")
        for args in (["-o", fitted], ["-y", "-1.05:1.05", "-o", fixed]):
            run = self.plot(*args, small)
            self.assertEqual(run.returncode, 0, run.stderr)
        fitted_height, fixed_height = impulse_height(read_png(fitted)[2]), impulse_height(read_png(fixed)[2])
        self.assertGreater(fitted_height, 250, "impulses over most of the 500-pixel image")
        self.assertLess(fixed_height, 20, "impulses in a strip with -y -1.05:1.05")

    def test_default_title_names_the_point_count(self):
        # The default title draws the same pixels as the title it stands for,
        # and other pixels than the title of another count.
        images = {}
        for name, args in (("default", ["-n", "27"]), ("named", ["-n", "27", "-t", "autocorrelation of 27 points, 7 lags"]),
                           ("other", ["-n", "27", "-t", "autocorrelation of 26 points, 7 lags"])):
            out = self.path(name + ".png")
            run = self.plot(*args, "-o", out, DATA)
            self.assertEqual(run.returncode, 0, run.stderr)
            images[name] = read_png(out)[2]
        self.assertEqual(images["default"], images["named"])
        self.assertNotEqual(images["default"], images["other"])

    def test_quotes_in_names_reach_gnuplot_as_text(self):
        # A title pasted into the script's text in either quoting would end
        # its string and run the command after it; the title is the
        # script's argument, so it is drawn as it stands and nothing runs.
        for quoting, title in (("single", "x' ; system(\"touch pwned\") ; '"),
                               ("double", 'x" ; system("touch pwned") ; "')):
            with self.subTest(quoting=quoting):
                self.fresh_dir()
                out = self.path('a"b\'c.png')
                run = self.plot("-t", title, "-o", out, DATA)
                self.assertFalse(os.path.exists(self.path("pwned")), "the title ran a command")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ['a"b\'c.png'], "nothing but the image")
                # The text picture shows the title as it was given.
                os.remove(out)
                picture = self.text("-n", "27", "-t", title, DATA, env={"COLUMNS": "100", "LINES": "30"})
                self.assertFalse(os.path.exists(self.path("pwned")), "the title ran a command")
                self.assertIn(title, picture.decode())

    def table(self, *args, path=DATA):
        run = self.plot("--table", *args, path)
        self.assertEqual((run.returncode, run.stderr), (0, ""), args)
        self.assertEqual(self.images(), [], "--table alone draws no image")
        return [[float(x) for x in line.split()] for line in run.stdout.splitlines()]

    def test_bands_follow_their_formulas(self):
        r = coefficients(DATA)
        for n in POINTS:
            white = [Z / math.sqrt(n - k) for k in range(len(r))]
            bartlett = [Z * math.sqrt((1 + 2 * sum(x * x for x in r[1:k])) / (n - k)) for k in range(len(r))]
            for args, bands in ((["-n", str(n)], white), (["-n", str(n), "--bands", "white"], white),
                                (["-n", str(n), "--bands=bartlett"], bartlett)):
                with self.subTest(args=args):
                    rows = self.table(*args)
                    self.assertEqual([row[0] for row in rows], list(range(len(r))))
                    self.assertEqual(rows[0], [0, 1], "no band at lag 0")
                    for k, (lag, coefficient, lower, upper) in enumerate(rows[1:], 1):
                        self.assertAlmostEqual(coefficient, r[k], delta=abs(r[k]) * 1e-8)
                        self.assertAlmostEqual(upper, bands[k], delta=bands[k] * 1e-8, msg="lag %d" % k)
                        self.assertEqual(lower, -upper)
        # The Bartlett band of a lag sums the squares of every lower lag,
        # drawn or not.
        self.assertEqual(self.table("-n", "25", "--bands", "bartlett", "--lags", "3:5"),
                         self.table("-n", "25", "--bands", "bartlett")[3:6])
        for args in (["-n", "25", "--bands", "none"], []):
            with self.subTest(args=args):
                self.assertEqual(self.table(*args), [[k, x] for k, x in enumerate(r)], "no bands: two columns")

    def test_point_count_is_checked_against_the_lags(self):
        one_lag = self.write("one.dat", b" 0             1 \r\n")
        for path, accepted, refused, message in ((DATA, POINTS, (1, 23, 28, 100), "7 lags (0 to 6), so the point count is 24 to 27"),
                                                 (one_lag, (1, 2, 3), (4, 5), "1 lag (0 to 0), so the point count is 1 to 3")):
            for n in accepted:
                with self.subTest(path=path, n=n):
                    self.assertEqual(len(self.table("-n", str(n), path=path)), 1 if path == one_lag else 7)
            for n in refused:
                with self.subTest(path=path, n=n):
                    self.assert_refused(self.plot("-n", str(n), "-o", "x.png", path), 1, message + ", not %d" % n, n)
        # The count needs the lags from 0 in order; without it any lags do.
        gap = self.write("gap.dat", b" 0             1 \r\n 2             .5 \r\n")
        self.assert_refused(self.plot("-n", "4", "--table", gap), 1, "gap.dat, line 2 holds the lag 2, not 1", "gap")
        self.assertEqual(self.table(path=gap), [[0, 1], [2, 0.5]])

    def test_lags_drawn(self):
        r = coefficients(DATA)
        for lags, drawn in (("2:4", [2, 3, 4]), ("3:", [3, 4, 5, 6]), (":1", [0, 1]), ("5:100", [5, 6]),
                            (":", list(range(7))), ("6:6", [6]), ("02:03", [2, 3])):
            with self.subTest(lags=lags):
                self.assertEqual(self.table("--lags", lags), [[k, r[k]] for k in drawn])
        # The picture's default title names the lags drawn.
        images = {}
        for name, args in (("default", []), ("named", ["-t", "autocorrelation of 27 points, lags 2 to 4"])):
            out = self.path(name + ".png")
            run = self.plot("-n", "27", "--lags", "2:4", "-o", out, *args, DATA)
            self.assertEqual(run.returncode, 0, run.stderr)
            images[name] = read_png(out)[2]
        self.assertEqual(len(impulse_columns(images["default"])), 3)
        self.assertEqual(images["default"], images["named"])

    def test_many_lags_drawn_as_a_line(self):
        # A slow wave over 4096 lags: impulses would fill the area under it.
        wave = self.write("wave.dat", correlogram([0.5 * math.cos(2 * math.pi * k / 1024) for k in range(4096)]))
        for lags, style in (("0:4095", "line"), ("0:99", "impulses"), ("0:100", "line")):
            with self.subTest(lags=lags):
                out = self.path("wave.png")
                run = self.plot("--lags", lags, "-o", out, wave)
                self.assertEqual(run.returncode, 0, run.stderr)
                rows = read_png(out)[2]
                painted = sum(1 for row in rows for px in row if bluish(px))
                columns = {x for row in rows for x, px in enumerate(row) if bluish(px)}
                if style == "line":
                    self.assertLess(painted, 8000, "a thin line, not a block of impulses")
                    self.assertGreater(max(columns) - min(columns), 600, "one line across the plot")
                else:
                    self.assertEqual(len(impulse_columns(rows)), 100)
                    self.assertGreater(painted, 10000, "impulses from the zero line")

    def test_format_follows_the_extension(self):
        for name, magic in (("c.png", b"\x89PNG\r\n\x1a\n"), ("c.svg", b"<?xml"), ("c.pdf", b"%PDF-"),
                            ("C.PNG", b"\x89PNG\r\n\x1a\n"), ("d.x.Svg", b"<?xml")):
            with self.subTest(name=name):
                run = self.plot("-n", "27", "-o", name, DATA)
                self.assertEqual((run.returncode, run.stdout), (0, ""), run.stderr)
                with open(self.path(name), "rb") as f:
                    blob = f.read()
                self.assertTrue(blob.startswith(magic), blob[:16])
                if name.lower().endswith(".svg"):
                    self.assertIn(b"<svg", blob)
                    self.assertTrue(blob.rstrip().endswith(b"</svg>"), "the whole image")
                if name.endswith(".pdf"):
                    self.assertTrue(blob.rstrip().endswith(b"%%EOF"), "the whole document")
                os.remove(self.path(name))
        # Any other name is refused before anything is drawn; an image of
        # that name is left as it was.
        kept = self.write("old.jpg", b"old")
        for name in ("old.jpg", "x", "x.png.txt", "png", ".png/x", "x.ps"):
            with self.subTest(name=name):
                run = self.plot("-o", name, DATA)
                self.assertEqual((run.returncode, run.stdout), (1, ""), name)
                self.assertIn("must be named .png, .svg or .pdf", run.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ["old.jpg"])
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), b"old")

    def text(self, *args, env=None):
        environment = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
        environment.update(env or {})
        run = subprocess.run([SCRIPT, "--text", *args], cwd=self.dir, capture_output=True, env=environment,
                             stdin=subprocess.DEVNULL)
        self.assertEqual((run.returncode, run.stderr), (0, b""), args)
        self.assertEqual(self.images(), [], "no image")
        return run.stdout

    def test_text_in_the_terminal(self):
        for env, width, height in (({"COLUMNS": "50", "LINES": "20"}, 50, 19), ({}, 79, 24),
                                   ({"COLUMNS": "132", "LINES": "50"}, 132, 49), ({"COLUMNS": "x"}, 79, 24)):
            with self.subTest(env=env):
                out = self.text("-n", "27", "-t", "run \x1b[2J7", DATA, env=env)
                self.assertIsNone(re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", out), "no escape or control byte")
                lines = out.decode("ascii").splitlines()
                self.assertLessEqual(max(len(line) for line in lines), width)
                self.assertGreater(max(len(line) for line in lines), width - 5, "as wide as the terminal")
                self.assertLessEqual(len(lines), height)
                self.assertIn("run ?[2J7", out.decode(), "the title, its control byte shown as ?")
                self.assertIn("+-1.96/sqrt(n-k)", out.decode())
        # Impulses for the seven lags: the coefficient of lag 1 (0.61) is
        # drawn above the 0.6 tic in one column only.
        out = self.text("--lags", "1:6", DATA, env={"COLUMNS": "79", "LINES": "25"}).decode()
        self.assertIn("coefficient", out)
        run = subprocess.run([SCRIPT, "--text", DATA], cwd=self.dir, capture_output=True, text=True,
                             env=dict(os.environ, COLUMNS="30", LINES="10"), stdin=subprocess.DEVNULL)
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertIn("too small", run.stderr)

    @unittest.skipUnless(shutil.which("tmux") or os.environ.get("CI"), "tmux is not installed")
    def test_text_takes_the_size_of_the_terminal(self):
        # A terminal of 70 x 20 and neither COLUMNS nor LINES in the
        # environment, as a shell that does not export them runs the script.
        saved = {name: os.environ.pop(name) for name in ("COLUMNS", "LINES") if name in os.environ}
        try:
            with PaneRun([SCRIPT, "--text", "-n", "27", DATA], width=70, height=20, cwd=self.dir) as run:
                run.expect_equal(run.wait_exit(), NORMAL_END, "a normal end")
                rows = run.rows()
        finally:
            os.environ.update(saved)
        drawn = [i for i, row in enumerate(rows) if row.strip()]
        self.assertIn("autocorrelation of 27 points, 7 lags", "\n".join(rows))
        self.assertIn("coefficient", rows[drawn[-1]], "the key ends the picture, below the plot")
        self.assertEqual(rows[drawn[-2]].strip(), "lag", "the axis label above the key")
        self.assertLessEqual(drawn[-1], 18, "the last row is left to the prompt")
        self.assertGreater(drawn[-1], 15, "as high as the terminal")
        self.assertGreater(max(len(row.rstrip()) for row in rows), 64, "as wide as the terminal")

    def test_table_beside_an_image(self):
        out = self.path("c.svg")
        run = self.plot("--table", "-n", "27", "-o", out, DATA)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(len(run.stdout.splitlines()), 7)
        self.assertEqual(os.listdir(self.dir), ["c.svg"])


if __name__ == "__main__":
    run_cases(globals(), paths=["script"], values={"version": None})
