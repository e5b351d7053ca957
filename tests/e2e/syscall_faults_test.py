"""Whole batch runs under the system-call fault shim (syscall_faults.py):
the shim itself (a list it cannot read, the counts, its filters); an
interrupted call (EINTR) made again wherever the program makes it, swept
over every call of a run in a table of runs; a directory listing that fails
reported as its own error, not as a missing file.
"""
import fcntl
import os
from dataclasses import dataclass, field

import common
import syscall_faults
from common import EXAMPLE_RESULT_BYTES, EXAMPLE_SERIES, NORMAL_END, ExitStatus, report_line
from runner import run_cases
from syscall_faults import fault

WAITING = b"autocor: autograf.dat: waiting for another run to finish\n"
OLD_OUTPUT = b"the result of an earlier run\r\n" * 40


@dataclass(frozen=True)
class Scenario:
    """A run, and what it meets: files in its directory, a standard input
    through a pipe, an output whose lock another run holds until the run
    says it waits for it."""
    name: str
    arguments: tuple
    files: dict = field(default_factory=dict)
    piped: bytes = None
    locked: bool = False


SCENARIOS = [
    # "autocor.dat" is found by listing the directory (the name is looked up
    # as AUTOCOR.DAT); the output is there, locked and emptied.
    Scenario("a name found ignoring case, an output emptied", ("--count", "4"),
             {"autocor.dat": EXAMPLE_SERIES, "autograf.dat": OLD_OUTPUT}),
    # Standard input is a pipe: read after a poll, until its end.
    Scenario("a pipe in, a named output", ("--all", "-i", "-", "-o", "lags.txt"), piped=b"1\n2\n3\n4\n"),
    # The lock waiter's thread, its pipe and the wait for it.
    Scenario("an output another run holds", ("--count", "4"),
             {"autocor.dat": EXAMPLE_SERIES, "autograf.dat": OLD_OUTPUT}, locked=True),
]

# The calls swept with EINTR; of these, the run must make at least one of
# each in some scenario (else the sweep would pass without trying them).
INTERRUPTED = ("open", "read", "write", "close", "poll", "fcntl", "opendir", "readdir", "lstat", "stat",
               "fstat", "flock", "ftruncate")
MUST_MEET = ("open", "read", "write", "close", "poll", "opendir", "lstat", "fstat", "flock", "ftruncate")


@dataclass(frozen=True)
class Outcome:
    status: ExitStatus
    stdout: bytes
    stderr: bytes
    files: dict   # every file of the run's directory afterwards


class ShimCase(common.Case):
    def setUp(self):
        super().setUp()
        self.shim = syscall_faults.Shim(SHIM)

    def run_under(self, faults, arguments=("--count", "4")):
        """(status, stdout, stderr) of a run in self.dir under `faults`."""
        with self.shim.batch_run([PROGRAM] + list(arguments), self.dir, faults) as run:
            status = run.wait_exit()
            return status, run.stdout(), run.stderr()

    def run_scenario(self, scenario, faults=(), counts=None):
        """The outcome of `scenario` in a fresh directory under `faults`."""
        self.fresh_dir()
        for name, data in scenario.files.items():
            self.put(name, data)
        held = open(self.path("autograf.dat"), "ab") if scenario.locked else None
        if held is not None:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            self.addCleanup(held.close)
        reader = None
        if scenario.piped is not None:
            reader, writer = os.pipe()
            os.write(writer, scenario.piped)
            os.close(writer)
        try:
            with self.shim.batch_run([PROGRAM] + list(scenario.arguments), self.dir, faults,
                                     counts=counts, stdin=reader) as run:
                if held is not None:
                    run.wait_until(lambda: WAITING in run.stderr() or run.status() is not None,
                                   "the run to wait for the lock")
                    held.close()
                status = run.wait_exit()
                return Outcome(status, run.stdout(), run.stderr(),
                               {name: self.file(name) for name in sorted(os.listdir(self.dir))})
        finally:
            if reader is not None:
                os.close(reader)


class Shim(ShimCase):
    def test_a_list_it_cannot_read_ends_the_run_at_load(self):
        self.put("autocor.dat", common.EXAMPLE_SERIES)
        for entry in ("bogus:1:EINTR", "read:0:EIO", "read:1:EWHAT", "open:1:short=3", "read:1",
                      "read:two:EIO", "read@:1:EIO"):
            with self.subTest(entry=entry):
                status, out, err = self.run_under([entry])
                self.assertEqual(status, ExitStatus("exit", syscall_faults.MALFORMED), err)
                self.assertIn(b"syscall_faults: AUTOCOR_SYSCALL_FAULTS: ", err)
                self.assertIn(entry.encode(), err)
                self.assertEqual(out, b"")

    def test_the_counts_of_a_clean_run_name_every_call(self):
        self.put("autocor.dat", common.EXAMPLE_SERIES)
        counts = self.shim.counts([PROGRAM, "--count", "4"], self.dir)
        self.assertEqual(sorted(counts), sorted(syscall_faults.CALLS))
        for name in ("open", "read", "write", "close", "opendir", "readdir", "flock", "ftruncate"):
            self.assertGreater(counts[name], 0, name)

    def test_faults_reach_the_calls_they_name(self):
        # (faults, status, stdout, stderr): a filter that matches nothing
        # leaves the run alone; one on a descriptor finds the file by its
        # path; a short write every time is still written whole.
        cases = [
            ([fault("read", 1, "EIO", where="/no/such/place", onward=True)],
             NORMAL_END, EXAMPLE_RESULT_BYTES, b""),
            ([fault("read", 1, "EIO", where="autocor.dat")],
             ExitStatus("exit", 57), b"", report_line(57, 601, "autocor.dat: Input/output error")),
            ([fault("write", 1, "ENOSPC", where="autograf.dat")],
             ExitStatus("exit", 61), EXAMPLE_RESULT_BYTES,
             report_line(61, 1210, "autograf.dat: No space left on device")),
            ([fault("write", 1, "short=1", onward=True)], NORMAL_END, EXAMPLE_RESULT_BYTES, b""),
        ]
        for faults, status, out, err in cases:
            with self.subTest(faults=faults):
                self.fresh_dir()
                self.put("autocor.dat", common.EXAMPLE_SERIES)
                self.assertEqual(self.run_under(faults), (status, out, err))


class Interrupted(ShimCase):
    def test_every_interrupted_call_is_made_again(self):
        # Each call of a clean run interrupted in turn: the run is the same,
        # byte for byte, its files too.
        met = set()
        for scenario in SCENARIOS:
            counts_file = os.path.join(self.case_root, "counts")
            clean = self.run_scenario(scenario, counts=counts_file)
            self.assertEqual(clean.status, NORMAL_END, clean)
            counts = syscall_faults.read_counts(counts_file)
            for name in INTERRUPTED:
                met.update([name] if counts[name] > 0 else [])
                for number in range(1, counts[name] + 1):
                    with self.subTest(scenario=scenario.name, fault=fault(name, number, "EINTR")):
                        self.assertEqual(self.run_scenario(scenario, [fault(name, number, "EINTR")]), clean)
        self.assertEqual(sorted(set(MUST_MEET) - met), [], "calls that no scenario makes")


class Listings(ShimCase):
    def test_a_listing_that_fails_is_its_own_error(self):
        # (files, faults, status, stdout, stderr). Only "AUTOCOR.DAT" is
        # found without a listing; the output's name always needs one.
        # A directory that may not be listed has no other spelling of the
        # name: that file is not there.
        input_fails = (ExitStatus("exit", 57), b"", report_line(57, 601, "autocor.dat: Input/output error"))
        cases = [
            ("autocor.dat", [fault("readdir", 1, "EIO", onward=True)]) + input_fails,
            ("AUTOCOR.DAT", [fault("readdir", 1, "EIO", onward=True)],
             ExitStatus("exit", 57), EXAMPLE_RESULT_BYTES, report_line(57, 1101, "autograf.dat: Input/output error")),
            # Only the listings of the run's own directory (THIS: its name).
            ("autocor.dat", [fault("readdir", 1, "EIO", where="THIS", onward=True)]) + input_fails,
            ("autocor.dat", [fault("opendir", 1, "EMFILE", onward=True)],
             ExitStatus("exit", 67), b"", report_line(67, 601, "autocor.dat: Too many open files")),
            ("autocor.dat", [fault("opendir", 1, "EACCES", onward=True)],
             ExitStatus("exit", 53), b"", report_line(53, 601, "autocor.dat: No such file or directory")),
        ]
        for name, faults, status, out, err in cases:
            with self.subTest(name=name, faults=faults):
                self.fresh_dir()
                self.put(name, EXAMPLE_SERIES)
                faults = [entry.replace("THIS", os.path.basename(self.dir)) for entry in faults]
                self.assertEqual(self.run_under(faults), (status, out, err))

    def test_whichever_read_of_a_listing_fails_the_run_never_takes_it_for_a_missing_file(self):
        # A look-up made before the opens (is the output the input?) may
        # miss its file and the run go on as without the fault, the open's
        # own look-up finding it; the open's look-up that fails ends the
        # run with its file's error. Both kinds are met.
        scenario = SCENARIOS[0]
        counts_file = os.path.join(self.case_root, "counts")
        clean = self.run_scenario(scenario, counts=counts_file)
        errors = {
            report_line(57, 601, "autocor.dat: Input/output error"): (b"", OLD_OUTPUT),
            report_line(57, 1101, "autograf.dat: Input/output error"): (EXAMPLE_RESULT_BYTES, OLD_OUTPUT),
        }
        seen = set()
        for number in range(1, syscall_faults.read_counts(counts_file)["readdir"] + 1):
            with self.subTest(fault=fault("readdir", number, "EIO")):
                outcome = self.run_scenario(scenario, [fault("readdir", number, "EIO")])
                if outcome == clean:
                    continue
                self.assertIn(outcome.stderr, errors)
                self.assertEqual((outcome.status, outcome.stdout, outcome.files["autograf.dat"]),
                                 (ExitStatus("exit", 57),) + errors[outcome.stderr])
                seen.add(outcome.stderr)
        self.assertEqual(seen, set(errors), "the look-ups of both opens were met")


if __name__ == "__main__":
    run_cases(globals(), paths=["program", "shim"])
