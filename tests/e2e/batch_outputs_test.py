#!/usr/bin/env python3
"""Where a batch run's output goes: an output that is the standard output
(by any name) into a file, an appended file, a pipe and a terminal; --quiet
with '--output -'; an output that is the input file, refused whatever name
it has; a help text that cannot be written. The real program, no tmux.

    batch_outputs_test.py --program PATH [unittest options]
"""
import os
import pty
import subprocess
import sys
import tty

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import EXAMPLE_OUTPUT, EXAMPLE_RESULT_BYTES, EXAMPLE_SERIES, Case  # noqa: E402
from runner import run_cases  # noqa: E402

PROGRAM = None
TIMEOUT = 20
SERIES_LINES = "1\n2\n3\n4\n"


class OutputCase(Case):
    def run_program(self, arguments, stdin=None, stdout=subprocess.PIPE, pass_fds=()):
        """(status, stdout bytes or None, stderr bytes) of one run in self.dir."""
        done = subprocess.run([PROGRAM] + arguments, cwd=self.dir, stdin=stdin, stdout=stdout,
                              stderr=subprocess.PIPE, pass_fds=pass_fds, timeout=TIMEOUT)
        return done.returncode, done.stdout, done.stderr


class StandardOutputByName(OutputCase):
    """The coefficient lines follow the result lines, as written, whatever
    standard output is and however the output names it."""

    def run_into(self, place, name):
        """Standard output and stderr of `-n 4 -o NAME` for standard output
        `place`: "file", "append" (after a line already there), "pipe" or
        "terminal". NAME may hold {stdout}: the path of the standard output."""
        self.fresh_dir()
        self.put("autocor.dat", EXAMPLE_SERIES)
        if place == "pipe":
            status, out, err = self.run_program(["-n", "4", "-o", name])
            return status, out, err
        if place == "terminal":
            master, slave = pty.openpty()
            tty.setraw(slave)   # the bytes as written, no CR added
            stdout_path = os.ttyname(slave)
        else:
            stdout_path = self.path("mix.txt")
            self.put("mix.txt", "earlier\n" if place == "append" else "")
        target = name.format(stdout=stdout_path, link="link")
        if name == "{link}":
            os.symlink(stdout_path, self.path("link"))
        if place == "terminal":
            try:
                process = subprocess.Popen([PROGRAM, "-n", "4", "-o", target], cwd=self.dir, stdout=slave,
                                           stderr=subprocess.PIPE)
                os.close(slave)
                out = b""
                while True:
                    try:
                        piece = os.read(master, 4096)
                    except OSError:   # EIO: no writer left
                        break
                    if not piece:
                        break
                    out += piece
                err = process.stderr.read()
                process.stderr.close()
                return process.wait(TIMEOUT), out, err
            finally:
                os.close(master)
        flags = os.O_WRONLY | (os.O_APPEND if place == "append" else 0)
        descriptor = os.open(stdout_path, flags)
        try:
            status, _, err = self.run_program(["-n", "4", "-o", target], stdout=descriptor)
        finally:
            os.close(descriptor)
        return status, self.file("mix.txt"), err

    def test_a_table_of_names_against_every_standard_output(self):
        names = {
            "file": ["/dev/stdout", "/dev/fd/1", "{link}", "{stdout}"],
            "append": ["/dev/stdout", "/dev/fd/1", "{link}", "{stdout}"],
            "pipe": ["/dev/stdout", "/dev/fd/1"],
            "terminal": ["/dev/stdout", "/dev/fd/1", "{link}", "{stdout}"],
        }
        for place, place_names in names.items():
            for name in place_names:
                with self.subTest(place=place, name=name):
                    status, out, err = self.run_into(place, name)
                    earlier = b"earlier\n" if place == "append" else b""
                    self.assertEqual((status, err), (0, b""))
                    self.assertEqual(out, earlier + EXAMPLE_RESULT_BYTES + EXAMPLE_OUTPUT)
                    self.assertNotIn("autograf.dat", os.listdir(self.dir))

    def test_quiet_gives_standard_output_the_bytes_of_the_file(self):
        self.put("autocor.dat", EXAMPLE_SERIES)
        self.assertEqual(self.run_program(["-q", "-n", "4", "-o", "-"]), (0, EXAMPLE_OUTPUT, b""))
        self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat"])
        self.assertEqual(self.run_program(["--quiet", "-n", "4"]), (0, b"", b""))
        self.assertEqual(self.file("autograf.dat"), EXAMPLE_OUTPUT)
        self.put("s.txt", SERIES_LINES)
        with open(self.path("s.txt"), "rb") as series:
            self.assertEqual(self.run_program(["-qa", "-i", "-", "-o", "-"], stdin=series), (0, EXAMPLE_OUTPUT, b""))

    def test_quiet_still_tells_the_report_and_the_warnings(self):
        self.put("autocor.dat", "1,x,3,4")
        status, out, err = self.run_program(["-q", "-n", "4", "-o", "-"])
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith(b"\r\n") and b"S=" not in out, out)
        self.assertIn(b"x", err)
        status, out, err = self.run_program(["-q", "-n", "9", "-o", "-"])
        self.assertEqual((status, out), (62, b""))
        self.assertTrue(err.startswith(b"Error 62 "), err)

    def test_output_dash_without_quiet_is_still_a_usage_error(self):
        self.put("autocor.dat", EXAMPLE_SERIES)
        status, out, err = self.run_program(["-n", "4", "-o", "-"])
        self.assertEqual((status, out), (2, b""))
        self.assertIn(b"standard output holds the result lines", err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat"])


class OutputIsTheInput(OutputCase):
    """Refused before anything is opened for writing: one line, status 2,
    both files untouched, no other file made."""

    def test_every_way_of_naming_the_same_file(self):
        cases = [
            # what, files, arguments, how the input comes, the name told
            ("the same path", {"same.txt": SERIES_LINES}, ["-a", "-i", "same.txt", "-o", "same.txt"], None,
             "same.txt"),
            ("the default input", {"autocor.dat": EXAMPLE_SERIES}, ["-n", "100", "-o", "autocor.dat"], None,
             "autocor.dat"),
            ("the default input found ignoring case", {"Autocor.DAT": EXAMPLE_SERIES},
             ["-n", "4", "-o", "Autocor.DAT"], None, "Autocor.DAT"),
            ("the default output found ignoring case", {"AutoGraf.dat": SERIES_LINES},
             ["-a", "-i", "AutoGraf.dat"], None, "autograf.dat"),
            ("a hard link", {"same.txt": SERIES_LINES}, ["-a", "-i", "same.txt", "-o", "hard.txt"], "hard",
             "hard.txt"),
            ("a symbolic link", {"same.txt": SERIES_LINES}, ["-a", "-i", "same.txt", "-o", "link.txt"], "symlink",
             "link.txt"),
            ("a /dev/fd name of the output", {"same.txt": SERIES_LINES},
             ["-a", "-i", "same.txt", "-o", "/dev/fd/5"], "fd", "/dev/fd/5"),
            ("a /dev/fd name of the input", {"same.txt": SERIES_LINES},
             ["-a", "-i", "/dev/fd/5", "-o", "same.txt"], "fd", "same.txt"),
            ("standard input", {"same.txt": SERIES_LINES}, ["-a", "-i", "-", "-o", "same.txt"], "stdin",
             "same.txt"),
            ("standard output by '-'", {"same.txt": SERIES_LINES}, ["-qa", "-i", "same.txt", "-o", "-"], "stdout",
             "standard output"),
            ("standard output by name", {"same.txt": SERIES_LINES},
             ["-a", "-i", "same.txt", "-o", "/dev/stdout"], "stdout", "/dev/stdout"),
        ]
        for what, files, arguments, how, name in cases:
            with self.subTest(what=what):
                self.fresh_dir()
                for file_name, data in files.items():
                    self.put(file_name, data)
                if how == "hard":
                    os.link(self.path("same.txt"), self.path("hard.txt"))
                elif how == "symlink":
                    os.symlink("same.txt", self.path("link.txt"))
                before = {n: self.file(n) for n in os.listdir(self.dir)}
                descriptor = os.open(self.path("same.txt"), os.O_RDONLY if how != "stdout" else
                                     os.O_WRONLY | os.O_APPEND) if how in ("fd", "stdin", "stdout") else None
                try:
                    if how == "fd":
                        os.dup2(descriptor, 5, inheritable=True)
                    status, out, err = self.run_program(arguments, stdin=descriptor if how == "stdin" else None,
                                                stdout=descriptor if how == "stdout" else subprocess.PIPE,
                                                pass_fds=(5,) if how == "fd" else ())
                finally:
                    if descriptor is not None:
                        os.close(descriptor)
                    if how == "fd":
                        os.close(5)
                self.assertEqual((status, err), (2, ("autocor: %s: the input file is the output file\n" %
                                                     name).encode()))
                self.assertIn(out, (None, b""))
                self.assertEqual({n: self.file(n) for n in os.listdir(self.dir)}, before, "the files untouched")

    def test_an_output_not_there_yet_is_no_input(self):
        self.put("autocor.dat", EXAMPLE_SERIES)
        self.assertEqual(self.run_program(["-n", "4", "-o", "new.txt"]), (0, EXAMPLE_RESULT_BYTES, b""))
        self.assertEqual(self.file("new.txt"), EXAMPLE_OUTPUT)
        os.symlink("missing.txt", self.path("dangling"))
        self.assertEqual(self.run_program(["-n", "4", "-o", "dangling"]), (0, EXAMPLE_RESULT_BYTES, b""))
        self.assertEqual(self.file("missing.txt"), EXAMPLE_OUTPUT)

    def test_a_device_both_ways_is_not_refused(self):
        status, out, err = self.run_program(["-a", "-i", "/dev/null", "-o", "/dev/null"])
        self.assertNotEqual(status, 2, err)


class WriteErrors(OutputCase):
    def test_help_and_version_into_a_full_device(self):
        for option in ("--help", "--version"):
            with self.subTest(option=option):
                with open("/dev/full", "wb") as full:
                    status, _, err = self.run_program([option], stdout=full)
                self.assertEqual((status, err), (1, b"autocor: write error: No space left on device\n"))


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
