"""The system-call fault shim (tests/support/syscall_faults.c, the target
syscall_faults) around a run of the program: its environment, a command
line for a tmux pane, a batch run under faults and the counts of a clean run.
A script that uses it takes the shim's path (--shim) from
tests/e2e/CMakeLists.txt, which registers such a script only in a build that
has the shim (none sanitized).

    shim = syscall_faults.Shim(SHIM)
    counts = shim.counts([PROGRAM, "--count", "4"], cwd=dir)     # {"read": 1, ...}
    with shim.batch_run([PROGRAM, "--count", "4"], dir, [fault("readdir", 1, "EIO")]) as run:
        run.wait_exit()
    pane_command = shim.command([PROGRAM], [fault("read", 2, "EINTR", where="tty")])

A fault is an entry of AUTOCOR_SYSCALL_FAULTS (see the shim's header):
fault("lstat", 1, "EINTR", onward=True) is "lstat:1+:EINTR";
fault("read", 1, "short=1", where="autocor.dat") is "read@autocor.dat:1:short=1".
"""
import os
import tempfile

from batch_process import BatchRun

CALLS = ("open", "openat", "read", "write", "close", "poll", "ioctl", "tcgetattr", "tcsetattr",
         "fcntl", "opendir", "readdir", "lstat", "stat", "fstat", "flock", "ftruncate")
MALFORMED = 125   # the status of a run whose AUTOCOR_SYSCALL_FAULTS the shim cannot read


def fault(name, number, action, where=None, onward=False):
    """One entry: the `number`-th call of `name` (every one from it on when
    `onward`), among those on `where` (a part of the path, or "tty"), fails
    with `action` (an errno name, or short=K)."""
    if name not in CALLS:
        raise ValueError("the shim wraps no call %r" % name)
    return "%s%s:%d%s:%s" % (name, "" if where is None else "@" + where, number, "+" if onward else "", action)


class Shim:
    def __init__(self, path):
        if not os.path.exists(path):
            raise FileNotFoundError("no system-call fault shim at %s" % path)
        self.path = path

    def environment(self, faults=(), counts=None):
        """The variables that load the shim with `faults` (entries of
        fault()), and write the counts to the file `counts` at exit."""
        preload = " ".join(p for p in (self.path, os.environ.get("LD_PRELOAD")) if p)
        environment = {"LD_PRELOAD": preload, "AUTOCOR_SYSCALL_FAULTS": ",".join(faults)}
        if counts is not None:
            environment["AUTOCOR_SYSCALL_COUNTS"] = counts
        return environment

    def command(self, command, faults=(), counts=None):
        """`command` run through env(1) with the shim loaded: for a tmux pane,
        whose shell would otherwise load the shim too and meet its faults."""
        settings = ["%s=%s" % item for item in sorted(self.environment(faults, counts).items())]
        return ["env"] + settings + [str(c) for c in command]

    def batch_run(self, command, cwd, faults=(), counts=None, env=None, **options):
        """A BatchRun of `command` under `faults`, its counts written to the
        file `counts` at exit (the options as BatchRun's)."""
        environment = dict(env or {})
        environment.update(self.environment(faults, counts))
        return BatchRun(command, cwd=cwd, env=environment, **options)

    def counts(self, command, cwd, env=None, **options):
        """How many calls of each name a run of `command` without faults
        makes: {name: count}. Fails when the run does not end normally."""
        with tempfile.TemporaryDirectory(prefix="autocor-counts-") as place:
            path = os.path.join(place, "counts")
            with self.batch_run(command, cwd, counts=path, env=env, **options) as run:
                status = run.wait_exit()
                run.expect(status.kind == "exit" and status.number == 0,
                           "the run without faults ended with %s" % status)
            return read_counts(path)


def read_counts(path):
    """The counts the shim wrote to `path`: {name: count}."""
    if not os.path.exists(path):
        raise AssertionError("the shim wrote no counts to %s" % path)
    with open(path) as f:
        return {name: int(count) for name, count in (line.split() for line in f)}
