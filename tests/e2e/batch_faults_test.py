#!/usr/bin/env python3
"""Real faults of a batch run's files: an output link that another process
swaps between the input and another file while runs go on, which never
overwrites the input; and an output whose room ends part-way (a file size
limit, as ulimit -f sets it, and /dev/full), which keeps whole lines only.
The real program, no tmux.

    batch_faults_test.py --program PATH [unittest options]
"""
import os
import resource
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import Case, report_line  # noqa: E402
from runner import run_cases  # noqa: E402

PROGRAM = None
TIMEOUT = 60
RUNS = 150   # runs against the swapping link, half with --all, half with --count

# Swaps the link argv[2] in directory argv[1] between the targets argv[3]
# and argv[4], each swap one rename (the link is never missing), until killed.
SWAPPER = """
import os, sys
os.chdir(sys.argv[1])
link, targets = sys.argv[2], sys.argv[3:5]
turn = 0
while True:
    os.symlink(targets[turn], link + ".new")
    os.replace(link + ".new", link)
    turn = 1 - turn
"""


def series_text(points):
    return "".join("%d.%d%s" % (i * 37 % 1000, i % 10, "\r\n" if i % 8 == 0 else ", ")
                   for i in range(1, points + 1))


def whole_lines(output, limit):
    """The bytes of `output` up to its last line end within the first `limit`."""
    return output[:output.rfind(b"\r\n", 0, limit) + 2]


class FaultCase(Case):
    def run_program(self, arguments, stdout=subprocess.PIPE, file_size=None):
        """(status, stdout bytes or None, stderr bytes) of one run in self.dir,
        with the file size limited to `file_size` bytes if given (and
        SIGXFSZ as a shell leaves it: Python itself ignores it)."""
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
        done = subprocess.run([PROGRAM] + arguments, cwd=self.dir, stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=limit if file_size is not None else None, timeout=TIMEOUT)
        return done.returncode, done.stdout, done.stderr


class SwappedOutputLink(FaultCase):
    """`-o out.lnk` while another process swaps out.lnk between the input
    and other.out: each run either writes other.out whole or is refused
    (status 2, its one line), and the input is never touched."""

    def test_the_input_is_never_overwritten(self):
        series = series_text(300).encode()
        self.put("victim.dat", series)
        modes = (["--all"], ["--count", "300"])
        expected = []
        for mode in modes:
            self.assertEqual(self.run_program(mode + ["-i", "victim.dat", "-o", "clean.out", "-q"])[0], 0)
            expected.append(self.file("clean.out"))
        self.put("other.out", b"")
        os.symlink("other.out", self.path("out.lnk"))
        swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, self.dir, "out.lnk", "victim.dat", "other.out"])
        refused = 0
        try:
            for run in range(RUNS):
                mode = run % 2
                status, _, err = self.run_program(modes[mode] + ["-i", "victim.dat", "-o", "out.lnk", "-q"])
                self.assertEqual(self.file("victim.dat"), series, "run %d overwrote its input" % run)
                if status == 2:
                    self.assertEqual(err, b"autocor: out.lnk: the input file is the output file\n")
                    refused += 1
                else:
                    self.assertEqual((status, err), (0, b""), "run %d" % run)
                    self.assertEqual(self.file("other.out"), expected[mode], "run %d" % run)
        finally:
            swapper.kill()
            swapper.wait()
        print("%d of %d runs refused" % (refused, RUNS), file=sys.stderr)


class OutputWithoutRoom(FaultCase):
    """A 16,382-point run whose output meets a file size limit ends with 61
    and its words, the output holding the lines before, whole; the same
    through standard output, which the run does not empty, keeps the bytes
    the system took."""

    def test_a_file_size_limit_leaves_whole_lines(self):
        self.put("big.dat", series_text(16382))
        arguments = ["--all", "-i", "big.dat", "-q"]
        self.assertEqual(self.run_program(arguments + ["-o", "clean.out"])[0], 0)
        complete = self.file("clean.out")
        # 50 KiB as ulimit -f 50 gives it, and limits that fall at each
        # piece of a line.
        line_start = complete.rfind(b"\r\n", 0, 50 * 1024) + 2
        for limit in (1024, 50 * 1024, line_start + 1, line_start + 15, line_start + 19):
            with self.subTest(limit=limit):
                self.put("out.dat", b"an earlier result\r\n")
                status, _, err = self.run_program(arguments + ["-o", "out.dat"], file_size=limit)
                self.assertEqual(status, 61, err)
                report = err.split(b"\n")[0].decode()
                self.assertRegex(report, r"^Error 61  at pgm-ctr: 121[0-3] $")
                self.assertEqual(err, report_line(61, int(report.split()[-1]), "out.dat: File too large"))
                self.assert_same(self.file("out.dat"), whole_lines(complete, limit))
        with self.subTest("standard output"):
            with open(self.path("stdout.dat"), "wb") as stdout:
                status, _, _ = self.run_program(arguments + ["-o", "-"], stdout=stdout, file_size=50 * 1024)
            self.assertEqual(status, 61)
            self.assert_same(self.file("stdout.dat"), complete[:50 * 1024])

    def test_a_full_device_takes_nothing(self):
        self.put("big.dat", series_text(16382))
        status, out, err = self.run_program(["--all", "-i", "big.dat", "-q", "-o", "/dev/full"])
        self.assertEqual((status, out, err), (61, b"", report_line(61, 1210, "/dev/full: No space left on device")))


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
