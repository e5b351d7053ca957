"""The command line of every end-to-end script, and its run.

    if __name__ == "__main__":
        run_cases(globals(), paths=["program"], values={"version": None}, flags=["sanitized"], needs=["tmux"])

Each name becomes an option `--NAME VALUE` (a dash for an underscore),
stored in the script's globals as NAME in upper case: a path made absolute
(required), a value (required when its default is None), or a flag ON|OFF
(default OFF) as a bool. A script that cannot run without a tool names it
in `needs`: when it is missing the script exits with status 77, which
ctest counts as skipped; a test of a script that runs without it skips on
its own (run_checks.need). The rest of the command line goes to unittest.
"""
import argparse
import os
import shutil
import sys
import unittest

SKIPPED = 77


def _flag(text):
    return text.upper() in ("ON", "1", "TRUE", "YES")


def run_cases(into, paths=(), values=None, flags=(), needs=()):
    parser = argparse.ArgumentParser()
    for name in paths:
        parser.add_argument("--" + name.replace("_", "-"), dest=name, required=True, type=os.path.abspath)
    for name, default in (values or {}).items():
        parser.add_argument("--" + name.replace("_", "-"), dest=name, required=default is None, default=default)
    for name in flags:
        parser.add_argument("--" + name.replace("_", "-"), dest=name, default=False, type=_flag)
    options, rest = parser.parse_known_args()
    missing = [tool for tool in needs if shutil.which(tool) is None]
    if missing:
        print("%s not installed: skipped" % ", ".join(missing))
        sys.exit(SKIPPED)
    for name, value in vars(options).items():
        into[name.upper()] = value
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)
