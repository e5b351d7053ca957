"""Checks shared by the stress, signal, install and build tests: the layout
of "autograf.dat", the error report on the screen, the way a run ended, the
report of run_measured, and the tools a test needs and runs.
"""
import os
import re
import shutil
import subprocess

IN_CI = os.environ.get("CI", "").lower() == "true"
TOOL_TIMEOUT = 120

# One line of the correlogram: the lag text (a blank, the digits, a blank),
# blanks up to column 14, the coefficient text (sign position, body, one
# blank) and CR LF.
NUMBER_BODY = rb"(?:\d+(?:\.\d*)?|\.\d+)(?:[ED][+-]\d{3})?"
LINE = re.compile(rb"( (\d+) )( +)([ -]" + NUMBER_BODY + rb" )\r\n")
ZONE = 14

# The error report, as tmux shows it (the trailing blank is not kept).
REPORT = re.compile(r"^Error (\d+)  at pgm-ctr: (\d+)$")


def correlogram_lines(data):
    """The complete lines of `data` and the bytes after the last CR LF.
    Every complete line must be a well-formed line, the lags counting from 0;
    raises AssertionError naming the first line that is not."""
    lines = []
    at = 0
    while True:
        end = data.find(b"\r\n", at)
        if end < 0:
            break
        match = LINE.fullmatch(data, at, end + 2)
        if match is None:
            raise AssertionError("line %d is not a correlogram line: %r" % (len(lines), data[at:end + 2]))
        if int(match.group(2)) != len(lines):
            raise AssertionError("line %d holds the lag %s" % (len(lines), match.group(2).decode()))
        if len(match.group(1)) + len(match.group(3)) != ZONE:
            raise AssertionError("line %d: the coefficient does not begin in column 14: %r"
                                 % (len(lines), data[at:end + 2]))
        lines.append(data[at:end + 2])
        at = end + 2
    return lines, data[at:]


def piece_boundaries(data):
    """The offsets in a complete correlogram at which one of the four writes
    of a line ends (lag, blanks, coefficient, line end), 0 included."""
    ends = {0}
    at = 0
    for match in LINE.finditer(data):
        assert match.start() == at, "the correlogram has bytes between its lines"
        ends.update((match.end(1), match.end(3), match.end(4), match.end()))
        at = match.end()
    return ends


def error_report(rows):
    """(code, location) of the error report in the screen rows, or None."""
    for row in rows:
        match = REPORT.match(row)
        if match:
            return int(match.group(1)), int(match.group(2))
    return None


def measured(path):
    """The report of run_measured as a dict of ints (and "status" a string)."""
    values = {}
    with open(path) as f:
        for line in f:
            name, value = line.rstrip("\n").split(" ", 1)
            values[name] = value if name == "status" else int(value)
    return values


def process_alive(pid, name="autocor"):
    """True while `pid` is a live (not zombie) process running `name`."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return False
    command = stat[stat.index("(") + 1:stat.rindex(")")]
    state = stat.rsplit(")", 1)[1].split()[0]
    return command == name[:15] and state != "Z"


PACKAGE_OF = {"tmux": "tmux", "groff": "groff-base", "man": "man-db", "cmake": "cmake", "cpack": "cmake",
              "dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev", "dpkg-buildflags": "dpkg-dev",
              "lintian": "lintian", "readelf": "binutils"}


def need(case, *tools):
    """The paths of `tools`; a missing one skips the test, or fails it in CI."""
    paths = []
    for tool in tools:
        path = shutil.which(tool)
        if path is None:
            message = "%s is not installed (Debian package %s)" % (tool, PACKAGE_OF.get(tool, tool))
            if IN_CI:
                case.fail(message)
            case.skipTest(message)
        paths.append(path)
    return paths


def run_tool(case, command, cwd=None, env=None, timeout=TOOL_TIMEOUT):
    """`command` run to its end, which must be a success; its result."""
    done = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)
    case.assertEqual(done.returncode, 0, "%s failed:\n%s%s" % (" ".join(command), done.stdout, done.stderr))
    return done
