#!/usr/bin/env python3
"""The whole program on terminals as their descriptions say: no padding at
all on a pseudo-terminal, however much a description asks for (vt100, vt102,
and descriptions of the test's own that ask for seconds of it, with and
without a pad character); TERM=unknown refused as "dumb" is; and a terminal
with cursor addressing alone erased to its last cell, whatever its size.

    terminal_descriptions_test.py --program PATH [unittest options]
"""
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import EXAMPLE_ROWS, EXAMPLE_SERIES, NORMAL_END, Case, ExitStatus  # noqa: E402
from runner import run_cases  # noqa: E402
from slow_terminal import SlowTerminal  # noqa: E402
from tmux_harness import PaneRun  # noqa: E402

PROGRAM = None

# Compiled by tic into the test's own TERMINFO. "slow" asks for 3 s of
# padding at every clear and 10 ms at every cursor move, with no pad
# character (npc: a delay would be a pause); "slownul" the same with the pad
# character NUL; "cuponly" has cursor addressing and nothing else.
DESCRIPTIONS = (
    "slow|padding of seconds,\n"
    "\tam, xenl, npc, cols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH$<10>, clear=\\E[H\\E[J$<3000>,"
    " el=\\E[K$<5>, ind=\\n$<20>, csr=\\E[%i%p1%d;%p2%dr$<20>, civis=\\E[?25l, cnorm=\\E[?25h$<100/>,\n"
    "slownul|padding of seconds in NULs,\n\tnpc@, use=slow,\n"
    "cuponly|cursor addressing and nothing else,\n\tcols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH,\n"
)
# The slowest the description asks for: the clear's 3 s.
PADDING_ASKED = 3.0


class DescribedTerminals(Case):
    def own_terminfo(self):
        if shutil.which("tic") is None:
            self.skipTest("tic (ncurses-bin) is not installed")
        directory = os.path.join(self.case_root, "terminfo")
        if not os.path.isdir(directory):
            source = os.path.join(self.case_root, "descriptions.src")
            with open(source, "w") as f:
                f.write(DESCRIPTIONS)
            subprocess.run(["tic", "-o", directory, source], check=True, capture_output=True, timeout=30)
        return directory

    def on_a_pty(self, term, typed=b"64\r", timeout=60):
        """A run on a pty with TERM=`term`; the count typed once the heading
        shows (the dialogue then reads keys). The exit status, every byte the
        terminal was sent and the seconds from the start to the end."""
        env = dict(os.environ, TERMINFO=self.own_terminfo())
        started = time.monotonic()
        with SlowTerminal([PROGRAM], cwd=self.dir, env=env, term=term, bytes_per_tick=100000) as terminal:
            if typed is not None:
                terminal.wait_for(b"Number input points")
                terminal.type(typed)
            status = terminal.wait_exit(timeout=timeout)
            seconds = terminal.exited_at - started
            transcript = terminal.drain()
        return status, transcript, seconds

    def test_a_pty_gets_no_padding(self):
        self.put("autocor.dat", ",".join(str(i % 7 - 3) for i in range(64)))
        for term in ("vt100", "vt102", "slow", "slownul"):
            with self.subTest(term=term):
                status, transcript, seconds = self.on_a_pty(term)
                self.assertEqual(status, NORMAL_END, transcript[-300:])
                self.assertIn(b"priemer=", transcript)
                self.assertEqual(transcript.count(b"\0"), 0, "NULs of padding among %d bytes" % len(transcript))
                # No delay as a pause either: the run would take at least the 3 s of one clear.
                self.assertLess(seconds, PADDING_ASKED,
                                "the run took %.1f s where the padding asks for %.0f s" % (seconds, PADDING_ASKED))
                with open(self.path("autograf.dat"), "rb") as f:
                    self.assertEqual(len(f.read().splitlines()), 17)

    def test_unknown_is_refused_as_dumb_is(self):
        self.put("autocor.dat", EXAMPLE_SERIES)
        for term in ("unknown", "dumb"):
            with self.subTest(term=term):
                status, transcript, _ = self.on_a_pty(term, typed=None, timeout=20)
                self.assertEqual(status, ExitStatus("exit", 1))
                # Only the message on standard error reached the terminal.
                self.assertNotIn(b"\x1b", transcript)
                lines = transcript.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("autocor: "), lines)
                self.assertIn('"%s"' % term, lines[0])
                self.assertIn("--count", lines[0])
                self.assertEqual(sorted(os.listdir(self.dir)), ["autocor.dat"])

    def test_cursor_addressing_alone_erases_the_last_cell(self):
        """A terminal full of old text, taller than the grid: the take-over
        erases it with spaces to the last cell of the last row."""
        terminfo = self.own_terminfo()
        for width, height in ((80, 26), (100, 30), (120, 40)):
            with self.subTest(size="%dx%d" % (width, height)):
                self.fresh_dir()
                self.put("autocor.dat", EXAMPLE_SERIES)
                old_text = "".join(chr(ord("A") + row % 26) * width for row in range(height))
                command = ["env", "TERM=cuponly", "TERMINFO=" + terminfo, PROGRAM]
                run = PaneRun(command, width=width, height=height, cwd=self.dir, prefill=old_text)
                self.addCleanup(run.close)
                run.start()
                run.wait_for_row(1, "?")
                run.wait_for_cursor(2, 1)
                run.send_literal("4")
                run.send_keys("Enter")
                run.expect_equal(run.wait_exit(), NORMAL_END, "exit status")
                run.expect_equal(run.rows(), EXAMPLE_ROWS + [""] * (height - len(EXAMPLE_ROWS)), "the screen")
                run.expect_equal(run.cursor().position, (0, len(EXAMPLE_ROWS)), "the cursor below the dialogue")


if __name__ == "__main__":
    run_cases(globals(), paths=["program"])
