#!/usr/bin/env python3
"""autocor-plot's images written as autocor writes its files, and what they
show: the old image's mode kept and a hard link left with the old picture,
a new image with the umask's mode, links followed and refused as autocor
follows and refuses them (a loop, a chain past 40, a target that cannot be
made), the old image untouched by a failed run, a link to standard output;
small images without a word of gnuplot and with their key; SVG titles that
stay XML and show as typed; the bands' level exact near 0 and 1; the text
picture as wide as the terminal; a FIFO read as a file.

    plot_images_test.py --script SCRIPT [unittest options]

SCRIPT is the autocor-plot of the build tree, with autocor beside it.
"""
import math
import os
import shutil
import stat
import statistics
import subprocess
import sys
import threading
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from common import Case  # noqa: E402
from runner import run_cases  # noqa: E402

SCRIPT = None
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "autograf.dat")
PNG = b"\x89PNG\r\n\x1a\n"
SVG = "{http://www.w3.org/2000/svg}"
IMPULSE = (0x20, 0x60, 0xA0)


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("AUTOCOR", "COLUMNS", "LINES", "TMPDIR")}
    env.update(extra)
    return env


class ImagesTest(Case):
    def plot(self, *args, umask=None, env=None, stdout=subprocess.PIPE):
        return subprocess.run([SCRIPT, *args], cwd=self.dir, stdout=stdout, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, env=env or environment(),
                              preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)

    def ok(self, *args, **kwargs):
        run = self.plot(*args, **kwargs)
        self.assertEqual((run.returncode, run.stderr), (0, b""), args)
        return run.stdout

    def autocor(self, output):
        """autocor's run on a short series into `output`: its status."""
        self.put("s.txt", "1\n2\n4\n3\n5\n")
        return subprocess.run([os.path.join(os.path.dirname(SCRIPT), "autocor"), "--all", "-q", "-i", "s.txt",
                               "-o", output], cwd=self.dir, capture_output=True).returncode

    def leftovers(self):
        return sorted(n for n in os.listdir(self.dir) if n.startswith(".autocor-plot"))

    def test_the_old_images_mode_and_its_hard_links(self):
        for mode in (0o600, 0o640, 0o751, 0o444):
            with self.subTest(mode=oct(mode)):
                self.fresh_dir()
                self.put("img.png", b"old")
                os.chmod(self.path("img.png"), mode)
                os.link(self.path("img.png"), self.path("hard.png"))
                if mode == 0o444 and os.geteuid() != 0:
                    self.assertEqual(self.plot("-n", "27", "-o", "img.png", DATA).returncode, 1)
                    continue
                self.ok("-n", "27", "-o", "img.png", DATA, umask=0o022)
                self.assertEqual(stat.S_IMODE(os.stat(self.path("img.png")).st_mode), mode, "the old mode")
                self.assertEqual(self.file("img.png")[:8], PNG)
                # A rename leaves the other name with the old file.
                self.assertEqual(self.file("hard.png"), b"old", "the hard link keeps the old picture")
                self.assertEqual(os.stat(self.path("hard.png")).st_nlink, 1)
                self.assertEqual(self.leftovers(), [])
        for umask, mode in ((0o022, 0o644), (0o077, 0o600), (0o002, 0o664)):
            with self.subTest(umask=oct(umask)):
                self.fresh_dir()
                self.ok("-n", "27", "-o", "new.svg", DATA, umask=umask)
                self.assertEqual(stat.S_IMODE(os.stat(self.path("new.svg")).st_mode), mode, "0666 less the umask")

    def test_a_failed_run_leaves_the_old_image(self):
        self.put("img.png", b"old")
        os.chmod(self.path("img.png"), 0o640)
        os.mkdir(self.path("bin"))
        fake = self.path("bin/gnuplot")
        self.put("bin/gnuplot", "#!/bin/sh\ncat >/dev/null\nprintf 'half an image'\nexit 1\n")
        os.chmod(fake, 0o755)
        run = self.plot("-n", "27", "-o", "img.png", DATA, env=environment(PATH=self.path("bin") + os.pathsep
                                                                              + os.environ["PATH"]))
        self.assertEqual((run.returncode, run.stderr), (1, b"autocor-plot: gnuplot could not draw the picture\n"))
        self.assertEqual(self.file("img.png"), b"old")
        self.assertEqual(stat.S_IMODE(os.stat(self.path("img.png")).st_mode), 0o640)
        self.assertEqual(self.leftovers(), [])

    def test_links_followed_and_refused_as_autocor_follows_them(self):
        os.mkdir(self.path("d"))
        os.symlink("loop.png", self.path("loop.png"))
        os.symlink("loop.dat", self.path("loop.dat"))
        os.symlink("nodir/x.png", self.path("dangling.png"))
        os.symlink("nodir/x.dat", self.path("dangling.dat"))
        # Chains of 40 links, which the system follows in one name, and of 41.
        for length in (40, 41):
            for extension in ("png", "dat"):
                for i in range(length):
                    target = "d/end%d.%s" % (length, extension) if i == length - 1 else "c%d_%d.%s" % (length, i + 1, extension)
                    os.symlink(target, self.path("c%d_%d.%s" % (length, i, extension)))
        cases = [("loop", "autocor-plot: loop.png: Too many levels of symbolic links\n"),
                 ("dangling", "autocor-plot: dangling.png: the link's target nodir/x.png cannot be created: "
                              "No such file or directory\n"),
                 ("c41_0", "autocor-plot: c41_0.png: Too many levels of symbolic links\n"),
                 ("c40_0", "")]
        for name, words in cases:
            with self.subTest(name=name):
                before = sorted(os.listdir(self.dir))
                run = self.plot("-n", "27", "-o", name + ".png", DATA)
                self.assertEqual((run.returncode, run.stderr.decode()), (1 if words else 0, words))
                # autocor refuses the same name, or writes through it, too.
                self.assertEqual(self.autocor(name + ".dat") != 0, bool(words), "as autocor does")
                self.assertTrue(os.path.islink(self.path(name + ".png")), "the link is kept")
                if words:
                    self.assertEqual(sorted(os.listdir(self.dir)), before + ([] if "s.txt" in before else ["s.txt"]))
        self.assertEqual(self.file("d/end40.png")[:8], PNG)
        self.assertEqual(sorted(os.listdir(self.path("d"))), ["end40.dat", "end40.png"])

    def test_a_link_to_standard_output(self):
        os.symlink("/dev/stdout", self.path("out.png"))
        picture = self.ok("-n", "27", "-o", "out.png", DATA)
        self.assertEqual(picture[:8], PNG)
        self.assertTrue(os.path.islink(self.path("out.png")))

    def reddish_and_key(self, path):
        """Whether the image shows the band's shade and the key's sample line
        of the coefficients below everything else drawn in their colour."""
        from plot_test import read_png
        width, height, rows = read_png(path)
        runs = [y for y, row in enumerate(rows)
                if "x" * 12 in "".join("x" if px == IMPULSE else "." for px in row)]
        stems = [y for y, row in enumerate(rows) if IMPULSE in row and y not in runs]
        shade = sum(1 for row in rows for px in row if px[0] - px[2] > 15 and px[0] > 180)
        return (width, height), bool(runs) and min(runs) > max(stems), shade > 0

    def test_small_images_show_their_key_and_gnuplot_says_nothing(self):
        for size in ("200x200", "200x5000", "5000x200", "300x200"):
            for args in ([], ["--bands", "bartlett"], ["--band-style", "line"], ["--level", "0.999999"]):
                for extension in ("png", "svg", "pdf"):
                    with self.subTest(size=size, args=args, extension=extension):
                        self.ok("-n", "27", "-s", size, *args, "-o", "small." + extension, DATA)
                        if extension == "png" and "line" not in args and size != "200x5000":
                            size_shown, key_below, shaded = self.reddish_and_key(self.path("small.png"))
                            self.assertEqual("%dx%d" % size_shown, size)
                            self.assertTrue(key_below, "the key's sample line below the plot")
                            self.assertTrue(shaded, "the band")

    def test_svg_titles_as_typed(self):
        cases = [("x&#x41;y &#65; &amp; &lt;", "x&#x41;y &#65; &amp; &lt;"), ("&#x1;", "&#x1;"), ("&#xD800;", "&#xD800;"),
                 ("a ]]> b ]]> c ]]]>]]>", "a ]]> b ]]> c ]]]>]]>"),
                 (b"\xef\xbf\xbe \xef\xbf\xbf \xef\xb7\x90 \xf4\x8f\xbf\xbf end", "\ufffd \ufffd \ufffd \ufffd end"),
                 ("AUTOCORPLOTTITLE1X", "AUTOCORPLOTTITLE1X")]
        xmllint = shutil.which("xmllint")
        for title, shown in cases:
            with self.subTest(title=title):
                raw = title if isinstance(title, bytes) else title.encode()
                self.ok("-n", "27", "-t", raw, "-o", "t.svg", DATA)
                if xmllint or os.environ.get("CI"):
                    lint = subprocess.run([xmllint or "xmllint", "--noout", self.path("t.svg")], capture_output=True)
                    self.assertEqual((lint.returncode, lint.stderr), (0, b""), "valid XML")
                texts = ["".join(e.itertext()) for e in ElementTree.parse(self.path("t.svg")).iter(SVG + "text")]
                self.assertIn(shown, texts, "the title as typed")
                self.ok("-n", "27", "-t", raw, "-o", "t.png", DATA)

    def test_the_level_exact_near_0_and_1(self):
        # 17 lags, the 64 points of the example; the band of lag 1 is
        # z / sqrt(63). z near 0 is sqrt(pi / 2) P (the next term is P^3
        # smaller); near 1 the quantile of the tail (1 - P) / 2, which is
        # exact in decimal.
        self.put("c.dat", "".join(" %d  .5\r\n" % k for k in range(17)))
        tail = statistics.NormalDist().inv_cdf
        for level, z in (("1e-15", math.sqrt(math.pi / 2) * 1e-15), ("1e-300", math.sqrt(math.pi / 2) * 1e-300),
                         ("0.99999999999999", -tail(5e-15)), ("0.99999999999999999999", -tail(5e-21)),
                         ("0.95", -tail(0.025)), (".5", -tail(0.25))):
            with self.subTest(level=level):
                rows = self.ok("--table", "-n", "64", "--level", level, "c.dat").decode().splitlines()
                upper = float(rows[1].split()[3])
                exact = z / math.sqrt(63)
                self.assertLessEqual(abs(upper - exact), 5e-10 * exact, "10 significant digits")

    def test_text_as_wide_as_the_terminal(self):
        for columns in ("40", "60", "80", "132"):
            with self.subTest(columns=columns):
                picture = self.ok("--text", "-n", "27", DATA, env=environment(COLUMNS=columns, LINES="30"))
                self.assertEqual(max(len(line) for line in picture.decode().splitlines()), int(columns))

    def test_a_fifo_read_as_a_file(self):
        os.mkfifo(self.path("c.fifo"))
        with open(DATA, "rb") as f:
            content = f.read()

        def write():
            with open(self.path("c.fifo"), "wb") as fifo:
                fifo.write(content)
        writer = threading.Thread(target=write)
        writer.start()
        try:
            table = self.ok("--table", "-n", "27", "c.fifo")
        finally:
            writer.join(timeout=30)
        self.assertEqual(table, self.ok("--table", "-n", "27", DATA))


if __name__ == "__main__":
    run_cases(globals(), paths=["script"])
