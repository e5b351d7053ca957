"""The program run as a batch run, with no terminal: in a session of its own
(setsid, so it has no controlling terminal to open), standard input from
/dev/null (or what the test gives), standard output and standard error into
files of its own (or a descriptor the test gives for standard output).

    run = BatchRun([program, "--count", "4"], cwd=dir)
    status = run.wait_exit()
    run.expect_equal(run.stdout(), b"S= 1 \\n...", "the result lines")

It offers the calls of a run in a tmux pane (tmux_harness.PaneRun) that do
not need a screen
(pid, process_state, wait_until, wait_exit, kill, expect, expect_equal,
dump), so helpers written for a run in a pane serve a batch run too.
"""
import os
import shutil
import subprocess
import tempfile

from common import ExitStatus, RunBase

DEFAULT_TIMEOUT = 20.0


class BatchRun(RunBase):
    def __init__(self, command, cwd, env=None, stdout=None, stdin=None, timeout=DEFAULT_TIMEOUT):
        self.command = [str(c) for c in command]
        self.timeout = timeout
        self.state = tempfile.mkdtemp(prefix="autocor-batch-")
        environment = dict(os.environ)
        environment.update(env or {})
        self._out = os.path.join(self.state, "stdout")
        self._err = os.path.join(self.state, "stderr")
        with open(self._out, "wb") as out, open(self._err, "wb") as err:
            self.process = subprocess.Popen(self.command, cwd=cwd, env=environment,
                                            stdin=subprocess.DEVNULL if stdin is None else stdin,
                                            stdout=out if stdout is None else stdout, stderr=err,
                                            start_new_session=True)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        self.close()
        return False

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.state, ignore_errors=True)

    # -- the program --------------------------------------------------------
    def pid(self):
        return self.process.pid

    def status(self):
        code = self.process.poll()
        if code is None:
            return None
        return ExitStatus("signal", -code) if code < 0 else ExitStatus("exit", code)

    def stdout(self):
        with open(self._out, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self._err, "rb") as f:
            return f.read()

    # -- waiting ------------------------------------------------------------
    def wait_exit(self, timeout=None):
        try:
            self.process.wait(timeout or self.timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("timed out waiting for the program to end\n" + self.dump()) from None
        return self.status()

    # -- checks -------------------------------------------------------------
    def dump(self):
        return "--- %s ---\nstdout: %r\nstderr: %r\nstatus: %s" % (
            " ".join(self.command), self.stdout()[-2000:], self.stderr()[-2000:], self.status())


def run_batch(program, count, cwd, env=None, timeout=DEFAULT_TIMEOUT):
    """One whole batch run with `count` as the typed line; (status, stdout,
    stderr) once it has ended."""
    with BatchRun([program, "--count", count], cwd=cwd, env=env, timeout=timeout) as run:
        status = run.wait_exit()
        return status, run.stdout(), run.stderr()
