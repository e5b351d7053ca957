#!/usr/bin/env python3
"""Huge and hostile "autocor.dat" files, in a real terminal (tmux): the run
reads only the fields it needs, ends normally or with an error report whose
code is the exit status, gives the terminal back, and its peak resident set
stays small while 16382 "S=" lines scroll by.

    stress_test.py --program PATH --launcher PATH [--sanitized ON|OFF] [unittest options]

The files are made by the test, from fixed seeds, in a temporary directory.
The program runs under run_measured, which reports the bytes it read and its
peak resident set once it has ended.
"""
import os
import random
import signal
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import Case, read_file  # noqa: E402
from run_checks import correlogram_lines, error_report, measured  # noqa: E402
from runner import run_cases  # noqa: E402
from tmux_harness import PaneRun  # noqa: E402

PROGRAM = None
LAUNCHER = None
SANITIZED = False

MB = 1 << 20
MOST_POINTS = 16382
FIELD_LIMIT = 255            # characters in one field at most
BLOCK = 128                  # bytes of one read from the data file
PEAK_RSS_BOUND_KB = 16 * 1024
# Reads that the baseline run may not account for (less than one block);
# the sanitizers' own reads of /proc may differ a little from run to run
# (run_measured keeps the address space's layout fixed, so the runtime's
# reads of /proc/self/maps keep their length; a few bytes still vary).
READ_SLACK = 64
SANITIZED_READ_SLACK = 64 * 1024
RUN_TIMEOUT = 90.0           # the sanitized build is several times slower

SEPARATORS = set(b", \t\r\n")
END_MARK = 26


def field_junk_alphabet():
    """Bytes that can stand in a field after or instead of a number without
    ending it, changing the number or making it larger: NULs, controls, bytes
    above 127, quotes; no separator, no end mark, no digit, sign, point,
    exponent letter or radix mark."""
    excluded = SEPARATORS | {END_MARK} | set(b"0123456789+-.DEde&")
    return bytes(b for b in range(256) if b not in excluded)


def random_bytes(rng, size, without=()):
    """`size` bytes from `rng`; the bytes in `without` are replaced by others."""
    data = rng.randbytes(size)
    if not without:
        return data
    allowed = bytes(b for b in range(256) if b not in set(without))
    table = bytes(allowed[b % len(allowed)] if b in set(without) else b for b in range(256))
    return data.translate(table)


def whole_blocks(size):
    """The bytes of the blocks that hold the first `size` bytes of a file."""
    return -(-size // BLOCK) * BLOCK


def hostile_fields_then_junk(rng, total):
    """16382 fields of hostile bytes, each a number, a number and junk, or
    junk alone, separated by commas and blanks, with no line end; then
    random bytes of every value (end marks and separators included) up to
    `total` bytes, which a run that reads only what it needs never sees.
    Returns the data and the offset where the 16382nd field's separator ends."""
    junk = field_junk_alphabet()
    fields = []
    for _ in range(MOST_POINTS):
        kind = rng.random()
        number = str(rng.randint(-999, 999)).encode()
        if kind < 0.25:
            field = number
        else:
            tail = bytes(rng.choice(junk) for _ in range(rng.randint(1, FIELD_LIMIT - 1 - len(number))))
            field = number + tail if kind < 0.75 else tail
        fields.append(field + rng.choice((b",", b" ")))
    head = b"".join(fields)
    return head + random_bytes(rng, total - len(head), without=b"\r\n"), len(head)


class HostileInput(unittest.TestCase):
    """Each case: a data file, the count typed, the outcome asked for (None:
    a normal end or an error report, whichever the data lead to) and the
    most bytes of the file that the run may read."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="autocor-stress-")
        # What a run reads that is not the data file: the libraries, the
        # terminal's answers and the typed keys. One byte of data, nothing asked.
        cls.baseline = cls.run_program(cls, b"1", "-1")["measure"]["rchar"] - 1 - len("-1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def run_program(self, data, typed):
        """Runs the program on `data`, types `typed` and Enter, waits for the
        end. The directory, the screen and the measures are returned."""
        work = tempfile.mkdtemp(dir=self.root)
        with open(os.path.join(work, "autocor.dat"), "wb") as f:
            f.write(data)
        report = os.path.join(work, "measure.txt")
        with PaneRun([LAUNCHER, report, "--", PROGRAM], cwd=work, timeout=RUN_TIMEOUT) as run:
            run.wait_for_row(1, "?")
            run.send_literal(typed)
            run.send_keys("Enter")
            status = run.wait_exit()
            run.expect_terminal_restored()
            result = {"status": status, "rows": run.rows(), "dump": run.dump(),
                      "measure": measured(report),
                      "output": read_file(os.path.join(work, "autograf.dat"))}
        os.remove(os.path.join(work, "autocor.dat"))   # 50 MB less to keep while the next case runs
        return result

    def check_run(self, name, data, count, needed, outcome=None):
        result = self.run_program(data, str(count))
        status, rows, dump, measure = result["status"], result["rows"], result["dump"], result["measure"]
        output = result["output"]
        read = measure["rchar"] - self.baseline - len(str(count))   # less the typed count
        print("%s: %s, read %d bytes of %d (needed at most %d), peak resident set %d kB"
              % (name, status, read, len(data), needed, measure["maxrss_kb"]))

        self.assertEqual(status.kind, "exit", dump)
        report = error_report(rows)
        if status.number == 0:
            self.assertIsNone(report, dump)
            self.assertTrue(any(row.startswith("sigma  =") for row in rows), dump)
            lines, tail = correlogram_lines(output)
            self.assertEqual((len(lines), tail), (count // 4 + 1, b""), "autograf.dat of a normal end")
        else:
            self.assertIsNotNone(report, "an exit status %d without a report\n%s" % (status.number, dump))
            self.assertEqual(report[0], status.number, "the exit status is the reported code\n" + dump)
            if output is not None:
                correlogram_lines(output)
        if outcome is not None:
            self.assertEqual((status.number, error_report(rows)), outcome, dump)

        slack = SANITIZED_READ_SLACK if SANITIZED else READ_SLACK
        self.assertLessEqual(read, needed + slack, "bytes read beyond what the fields need")
        if not SANITIZED:   # the sanitizers' shadow memory is no part of the program
            self.assertLess(measure["maxrss_kb"], PEAK_RSS_BOUND_KB, "peak resident set")
        return result, read

    def test_50_mb_of_hostile_fields_and_junk(self):
        rng = random.Random(8)
        data, needed = hostile_fields_then_junk(rng, 50 * MB)
        # The separator that ends a block makes the next block be read at once.
        result, read = self.check_run("hostile fields, 50 MB", data, MOST_POINTS, whole_blocks(needed + 1),
                                      outcome=(0, None))
        self.assertGreaterEqual(read, needed, "the measure sees the reads of the data file")

    def test_megabytes_without_a_separator(self):
        # Every field is cut after 255 characters; 16382 of them are needed.
        needed = whole_blocks(MOST_POINTS * FIELD_LIMIT + 1)
        digits = b"7" * (20 * MB)
        # More than 18 digits are no number: all zeros, variance 0, reported
        # at the first coefficient, after autograf.dat was created.
        result, read = self.check_run("digits without separator, 20 MB", digits, MOST_POINTS, needed,
                                      outcome=(11, (11, 1209)))
        self.assertEqual(result["output"], b"", "autograf.dat created and left empty")
        self.assertGreaterEqual(read, MOST_POINTS * FIELD_LIMIT)
        rng = random.Random(26)
        noise = random_bytes(rng, 20 * MB, without=bytes(SEPARATORS | {END_MARK}))
        self.check_run("random bytes without separator, 20 MB", noise, MOST_POINTS, needed)

    def test_random_bytes_with_a_small_count(self):
        # Every byte value, end marks and line ends included: the data may
        # end early (62), hold no spread (11), hold a number too large (6),
        # or be read to the end. A field and its separators take far less
        # than 512 bytes of random data.
        for seed, count in ((1, 1), (2, 3), (3, 5), (4, 8), (5, 40), (6, 200)):
            with self.subTest(seed=seed, count=count):
                data = random.Random(seed).randbytes(MB)
                self.check_run("random bytes, seed %d, count %d" % (seed, count), data, count,
                               whole_blocks(count * 512))


def limited(limit, command):
    """`command` run under an address-space limit of `limit` bytes."""
    return [sys.executable, "-c", "import os, resource, sys; "
            "resource.setrlimit(resource.RLIMIT_AS, (%d, %d)); os.execv(sys.argv[1], sys.argv[1:])"
            % (limit, limit)] + command


class LowMemory(Case):
    """Too little memory never aborts: under every address-space limit the
    program gets past its loader with, it ends normally with the same bits
    (the lag engine going on with the threads it could start, or without
    any), with the report of error 7, or with the start-up message."""

    STARTUP_MESSAGE = b"Program too big to fit in memory\n"
    WINDOW_STEP = 4 << 10

    @classmethod
    def loaders_failure(cls, limit, status, out, err):
        """Whether a run under `limit` ended in the loader, before the program."""
        if status == 127 and (b"error while loading shared libraries" in err or
                              b"cannot allocate TLS data structures" in err or
                              err == b"out of memory\n"):
            return True   # the loader's own words (its allocator's too)
        # The loader's own fault (glibc's TLS set-up) at a limit just past its mappings.
        return status == -signal.SIGSEGV and (out, err) == (b"", b"") and cls.loader_crashes(limit)

    @staticmethod
    def loader_crashes(limit):
        """Whether the dynamic loader itself dies at this address-space limit:
        then `--version`, which does nothing before main but what every run
        does, dies the same way with no word."""
        done = subprocess.run(limited(limit, [PROGRAM, "--version"]), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        return done.returncode == -signal.SIGSEGV and done.stdout == b"" and done.stderr == b""

    def test_every_limit_just_past_the_loader_gives_the_start_up_message(self):
        # Just past what the loader needs, the C++ library had no memory for
        # its reserve of exceptions either: any exception, a failed
        # allocation's too, would abort the run. A command line whose reading
        # takes memory (names longer than a string holds in itself) must not
        # be read so. The first limit past the loader is found by halving,
        # then the limits around it are swept in steps of 4 KiB, past the
        # window where the reserve is missing: each ends in the loader or
        # with the start-up message and status 1.
        if SANITIZED:
            self.skipTest("the sanitizers reserve far more address space than any limit here")
        series, coefficients = "a series with a name too long to hold in place.dat", "coefficients as long.dat"
        self.put(series, "1,2,3,4")
        command = [PROGRAM, "--count", "4", "--input", series, "--output", coefficients]

        def outcome(limit):
            if os.path.exists(self.path(coefficients)):
                os.remove(self.path(coefficients))
            done = subprocess.run(limited(limit, command), cwd=self.dir, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
            return done.returncode, done.stdout, done.stderr

        def past_the_loader(limit):
            return not self.loaders_failure(limit, *outcome(limit))

        below, above = 2 * MB, 24 * MB
        self.assertFalse(past_the_loader(below), "the program got past its loader at 2 MB")
        self.assertTrue(past_the_loader(above), "the program never got past its loader")
        while above - below > self.WINDOW_STEP:
            middle = (below + above) // 2 // self.WINDOW_STEP * self.WINDOW_STEP
            if past_the_loader(middle):
                above = middle
            else:
                below = middle
        started = 0
        for limit in range(above - 8 * self.WINDOW_STEP, above + 32 * self.WINDOW_STEP, self.WINDOW_STEP):
            status, out, err = outcome(limit)
            if self.loaders_failure(limit, status, out, err):
                continue
            started += 1
            self.assertEqual((status, out, err), (1, b"", self.STARTUP_MESSAGE),
                             "address space %d KiB (the loader's need ends at %d KiB)" % (limit >> 10, above >> 10))
            self.assertEqual(os.listdir(self.dir), [series], "nothing written")
        self.assertGreaterEqual(started, 30, "limits past the loader in the sweep")

    def test_an_address_space_limit_never_aborts(self):
        if SANITIZED:
            self.skipTest("the sanitizers reserve far more address space than any limit here")
        work = self.dir
        rng = random.Random(5800)
        with open(os.path.join(work, "autocor.dat"), "w") as f:
            f.write(",".join("%.3f" % rng.uniform(-500, 500) for _ in range(MOST_POINTS)))
        graf = os.path.join(work, "autograf.dat")

        def run(limit):
            command = [PROGRAM, "--count", str(MOST_POINTS)]
            if limit:
                command = limited(limit, command)
            if os.path.exists(graf):
                os.remove(graf)
            done = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            return done.returncode, done.stdout, done.stderr, read_file(graf)

        status, complete_out, err, complete_graf = run(None)
        self.assertEqual((status, err), (0, b""))
        outcomes = {}
        loaded = []   # the limits at which the program got past its loader

        def check(limit):
            status, out, err, output = run(limit)
            where = "address space %d bytes: status %d, %r" % (limit, status, err[-200:])
            if output is None and self.loaders_failure(limit, status, out, err):
                return   # the loader, before the program
            loaded.append(limit)
            outcomes[status] = outcomes.get(status, 0) + 1
            # The outputs are long (some 300 kB): compared so that a
            # difference fails at once, naming its first line.
            if status == 0:
                self.assertEqual(err, b"", where)
                self.assert_same(out, complete_out, "standard output, " + where)
                self.assert_same(output, complete_graf, "autograf.dat, " + where)
            elif status == 1:
                self.assertEqual((out, err, output), (b"", self.STARTUP_MESSAGE, None), where)
            else:
                self.assertEqual(status, 7, where)
                self.assertRegex(err, rb"^Error 7  at pgm-ctr: \d+ \nautocor: [^\n]+\n$", where)
                self.assert_same(out, complete_out[:len(out)], "standard output, " + where)

        # Coarse steps up to where every thread fits, then fine ones over the
        # first 2 MB above the loader's own need, where the shortages are.
        for limit in range(2 * MB, 24 * MB, 512 << 10):
            check(limit)
        self.assertTrue(loaded, "the program never got past its loader")
        for limit in range(loaded[0] - (512 << 10), loaded[0] + 2 * MB, 48 << 10):
            check(limit)
        print("outcomes by status: %s" % outcomes)
        self.assertIn(0, outcomes, "no limit let the run end normally")
        self.assertTrue(set(outcomes) - {0}, "no limit was too small for the program")


if __name__ == "__main__":
    run_cases(globals(), paths=["program", "launcher"], flags=["sanitized"])
