#!/usr/bin/env python3
"""Runs one program in a tmux pane and records what the harness needs.

    pane_wrapper.py STATE_DIR [--prefill FILE] -- PROGRAM ARGS...

In STATE_DIR it writes
    stty.before   `stty -g` of the pane's terminal before the program starts
    pid           the program's process id, once it is started
    stty.after    `stty -g` after the program has ended
    status        "exit N" or "signal N", written last (atomically)
and then waits without touching the terminal, so that the screen stays as the
program left it until the tmux server is killed.

The program runs as a job of its own in the foreground of the pane, as a
job-control shell would start it: the keyboard's signals (Ctrl+Backslash,
Ctrl+Z) reach the program only, and a stopped program can be continued.
"""
import os
import signal
import subprocess
import sys


def stty_g():
    done = subprocess.run(["stty", "-g"], stdin=sys.stdin, capture_output=True, text=True)
    return done.stdout.strip()


def write_atomically(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, path)


def main():
    args = sys.argv[1:]
    state = args.pop(0)
    prefill = None
    if args and args[0] == "--prefill":
        args.pop(0)
        prefill = args.pop(0)
    if not args or args[0] != "--":
        sys.exit("usage: pane_wrapper.py STATE_DIR [--prefill FILE] -- PROGRAM ARGS...")
    command = args[1:]

    write_atomically(os.path.join(state, "stty.before"), stty_g())
    if prefill is not None:
        with open(prefill, "rb") as f:
            os.write(sys.stdout.fileno(), f.read())

    for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
        signal.signal(number, signal.SIG_IGN)
    child = os.fork()
    if child == 0:
        # A job of its own in the foreground, as a job-control shell starts
        # it: the keyboard's signals reach the program only, and it can stop.
        try:
            os.setpgid(0, 0)
            os.tcsetpgrp(sys.stdin.fileno(), os.getpid())
            for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU,
                           signal.SIGPIPE):
                signal.signal(number, signal.SIG_DFL)
            os.execvp(command[0], command)
        finally:
            os._exit(127)

    try:
        os.setpgid(child, child)
    except OSError:
        pass   # the child has done it already, or has already run exec
    write_atomically(os.path.join(state, "pid"), str(child))
    while True:
        try:
            _, raw = os.waitpid(child, 0)
            break
        except InterruptedError:
            continue
    os.tcsetpgrp(sys.stdin.fileno(), os.getpgrp())
    if os.WIFEXITED(raw):
        status = "exit %d" % os.WEXITSTATUS(raw)
    else:
        status = "signal %d" % os.WTERMSIG(raw)
    write_atomically(os.path.join(state, "stty.after"), stty_g())
    write_atomically(os.path.join(state, "status"), status)
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
