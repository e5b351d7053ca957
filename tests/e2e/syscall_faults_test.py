"""Whole batch runs under the system-call fault shim (syscall_faults.py):
the shim itself (a list it cannot read, the counts, its filters), then the
program's answer to faults of the calls it makes on its own.
"""
import common
import syscall_faults
from batch_process import BatchRun
from common import EXAMPLE_RESULT_BYTES, NORMAL_END, ExitStatus, report_line
from runner import run_cases
from syscall_faults import fault


class ShimCase(common.Case):
    def setUp(self):
        super().setUp()
        self.shim = syscall_faults.Shim(SHIM)

    def run_under(self, faults, arguments=("--count", "4")):
        """(status, stdout, stderr) of a run in self.dir under `faults`."""
        with self.shim.batch_run([PROGRAM] + list(arguments), self.dir, faults) as run:
            status = run.wait_exit()
            return status, run.stdout(), run.stderr()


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


if __name__ == "__main__":
    run_cases(globals(), paths=["program", "shim"])
