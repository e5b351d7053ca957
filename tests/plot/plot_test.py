#!/usr/bin/env python3
"""autocor-plot on a correlogram as autocor writes it (CR LF, sign position,
E exponents): a PNG of the requested size with one impulse per lag, and
clear failures for input that is not a correlogram."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "plot", "autocor-plot")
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


@unittest.skipUnless(shutil.which("gnuplot") or os.environ.get("CI"), "gnuplot is not installed")
class PlotTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def plot(self, *args, cwd=None):
        return subprocess.run([SCRIPT, *args], cwd=cwd or self.dir, capture_output=True, text=True)

    def test_image_of_the_requested_size_with_every_lag(self):
        out = os.path.join(self.dir, "c.png")
        run = self.plot("-n", "28", "-s", "640x360", "-o", out, DATA)
        self.assertEqual(run.returncode, 0, run.stderr)
        width, height, rows = read_png(out)
        self.assertEqual((width, height), (640, 360))
        # Seven lags, seven impulses (a coefficient near 0 still gets its dot).
        self.assertEqual(len(impulse_columns(rows)), 7)

    def test_default_names_in_the_current_directory(self):
        shutil.copy(DATA, os.path.join(self.dir, "autograf.dat"))
        run = self.plot()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(read_png(os.path.join(self.dir, "autograf.png"))[:2], (800, 500))

    def test_input_that_is_not_a_correlogram_is_refused(self):
        bad = os.path.join(self.dir, "bad.dat")
        for content in (b"", b" 0  1 \r\n 1 \r\n", b"\r\n\r\n"):
            with open(bad, "wb") as f:
                f.write(content)
            run = self.plot("-o", os.path.join(self.dir, "x.png"), bad)
            self.assertNotEqual(run.returncode, 0, content)
            self.assertIn("autocor-plot:", run.stderr)
            self.assertFalse(os.path.exists(os.path.join(self.dir, "x.png")), content)

    def test_bad_options_are_refused(self):
        for args in (["-s", "big"], ["-n", "-3"], ["-n", "x"], ["missing.dat"]):
            run = self.plot(*args)
            self.assertNotEqual(run.returncode, 0, args)

    def test_quotes_in_names_reach_gnuplot_as_text(self):
        out = os.path.join(self.dir, 'a"b.png')
        run = self.plot("-t", 'x" ; system("touch pwned") ; "', "-o", out, DATA)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.exists(out))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "pwned")))


if __name__ == "__main__":
    unittest.main()
