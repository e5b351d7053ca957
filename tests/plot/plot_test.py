#!/usr/bin/env python3
"""autocor-plot on a correlogram as autocor writes it (CR LF, sign position,
E exponents): a PNG of the requested size with one impulse per lag, the
coefficient axis fitted to the coefficients, and clear failures, with no
image and nothing on standard output, for input that is not a correlogram,
an image that cannot be written and options out of range.

    plot_test.py SCRIPT VERSION [unittest options]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SCRIPT, VERSION = sys.argv.pop(1), sys.argv.pop(1)
DATA = os.path.join(os.path.dirname(__file__), "data", "autograf.dat")
IMPULSE = (0x20, 0x60, 0xA0)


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
    """Groups of adjacent x columns that hold the impulse colour."""
    xs = sorted({x for row in rows for x, px in enumerate(row) if px == IMPULSE})
    groups = []
    for x in xs:
        if groups and x - groups[-1][-1] <= 1:
            groups[-1].append(x)
        else:
            groups.append([x])
    return groups


def impulse_height(rows):
    """The number of image rows that hold the impulse colour."""
    return sum(1 for row in rows if IMPULSE in row)


@unittest.skipUnless(shutil.which("gnuplot") or os.environ.get("CI"), "gnuplot is not installed")
class PlotTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def plot(self, *args, cwd=None):
        return subprocess.run([SCRIPT, *args], cwd=cwd or self.dir, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)

    def write(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def assert_refused(self, run, status, message, what):
        """A failure: `status`, `message` on standard error, nothing on standard output,
        and no image (nor a temporary one) left in the directory."""
        self.assertEqual(run.returncode, status, (what, run.stderr))
        self.assertIn(message, run.stderr, what)
        self.assertEqual(run.stdout, "", what)
        self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".png") or n.startswith(".autocor")], [],
                         what)

    def test_image_of_the_requested_size_with_every_lag(self):
        out = os.path.join(self.dir, "c.png")
        run = self.plot("-n", "28", "-s", "640x360", "-o", out, DATA)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, "")
        width, height, rows = read_png(out)
        self.assertEqual((width, height), (640, 360))
        # Seven lags, seven impulses (a coefficient near 0 still gets its dot).
        self.assertEqual(len(impulse_columns(rows)), 7)
        self.assertEqual(sorted(os.listdir(self.dir)), ["c.png"], "no temporary file left")

    def test_default_names_in_the_current_directory(self):
        shutil.copy(DATA, os.path.join(self.dir, "autograf.dat"))
        run = self.plot()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(read_png(os.path.join(self.dir, "autograf.png"))[:2], (800, 500))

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
                run = self.plot("-o", os.path.join(self.dir, "x.png"), bad)
                self.assert_refused(run, 1, "bad.dat, line %d is not a lag and a coefficient" % line, tail)
                self.assertNotIn("\x1b", run.stderr, "control bytes of the line are not echoed")

    def test_a_file_without_lags_is_refused(self):
        for name, content in (("empty.dat", b""),):
            run = self.plot("-o", "x.png", self.write(name, content))
            self.assert_refused(run, 1, "holds no lag", name)
        run = self.plot("-o", "x.png", "missing.dat")
        self.assert_refused(run, 1, "cannot read missing.dat", "missing")
        run = self.plot("-o", "x.png", self.dir)
        self.assert_refused(run, 1, "is a directory", "directory as input")

    def test_an_image_that_cannot_be_written_is_refused_before_drawing(self):
        os.mkdir(os.path.join(self.dir, "sub.png"))
        for out, message in (("/nonexistent/dir/x.png", "cannot write /nonexistent/dir/x.png"),
                             ("sub.png", "sub.png is a directory"),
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
            (["-y", "1:0"], "range"), (["-y", "0:0"], "range"), (["-y", "a:b"], "range"), (["-y", "1"], "range"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assert_refused(self.plot(*args, "-o", "x.png", DATA), 1, message, args)

    def test_usage_errors_exit_with_status_2(self):
        for args in (["--frobnicate"], ["-x"], ["-n"], [DATA, DATA]):
            with self.subTest(args=args):
                self.assert_refused(self.plot(*args), 2, "usage: autocor-plot", args)

    def test_help_and_version(self):
        for args in (["-h"], ["--help"]):
            run = self.plot(*args)
            self.assertEqual((run.returncode, run.stderr), (0, ""), args)
            self.assertTrue(run.stdout.startswith("usage: autocor-plot"), run.stdout)
            self.assertIn("-y", run.stdout)
        run = self.plot("--version")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "autocor-plot %s\n" % VERSION, ""))

    def test_coefficient_axis_fitted_to_the_coefficients(self):
        # Small coefficients fill the height by default; a range given by -y
        # squeezes them back into a strip.
        small = self.write("small.dat", b" 1             .02 \r\n 2            -.01 \r\n"
                                        b" 3             1.5E-002 \r\n")
        fitted, fixed = os.path.join(self.dir, "fitted.png"), os.path.join(self.dir, "fixed.png")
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
        for name, args in (("default", ["-n", "28"]), ("named", ["-n", "28", "-t", "autocorrelation of 28 points, 7 lags"]),
                           ("other", ["-n", "28", "-t", "autocorrelation of 29 points, 7 lags"])):
            out = os.path.join(self.dir, name + ".png")
            run = self.plot(*args, "-o", out, DATA)
            self.assertEqual(run.returncode, 0, run.stderr)
            images[name] = read_png(out)[2]
        self.assertEqual(images["default"], images["named"])
        self.assertNotEqual(images["default"], images["other"])

    def test_quotes_in_names_reach_gnuplot_as_text(self):
        out = os.path.join(self.dir, 'a"b.png')
        run = self.plot("-t", 'x" ; system("touch pwned") ; "', "-o", out, DATA)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.exists(out))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "pwned")))


if __name__ == "__main__":
    unittest.main()
