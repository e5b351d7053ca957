#!/usr/bin/env python3
"""The whole program on a terminal that takes its bytes slowly (a pty whose
reader takes a few bytes per tick): the run ends without waiting for the
terminal, and once the terminal has taken everything it shows exactly the
final screen of a run in an ordinary terminal.

    slow_terminal_test.py --program PATH [unittest options]

The bytes the slow terminal received are played into a tmux pane of the
same size, so a real terminal renders them.
"""
import os
import random
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import NORMAL_END, Case  # noqa: E402
from runner import run_cases  # noqa: E402
from slow_terminal import SlowTerminal  # noqa: E402
from tmux_harness import PaneRun  # noqa: E402

PROGRAM = None
POINTS = 2000
SLOW_BYTES_PER_TICK = 10     # 1,000 bytes a second at 10 ms a tick


class SlowTerminalRun(Case):
    def setUp(self):
        super().setUp()
        rng = random.Random(13)
        self.put("autocor.dat", ",".join("%.3f" % rng.uniform(-100, 100) for _ in range(POINTS)))

    def final_screen_in_tmux(self):
        with PaneRun([PROGRAM], cwd=self.dir) as run:
            run.wait_for_cursor(2, 1, visible=True)
            run.send_literal("%d\r" % POINTS)
            self.assertEqual(run.wait_exit(timeout=60), NORMAL_END, run.dump())
            return run.rows(), run.cursor().position

    def replayed(self, transcript):
        path = self.path("transcript")
        with open(path, "wb") as f:
            # The cursor query draws nothing; its answer would be echoed.
            f.write(transcript.replace(b"\x1b[6n", b""))
        with PaneRun(["cat", path], cwd=self.dir) as run:
            run.wait_exit()
            return run.rows(), run.cursor().position

    def test_the_run_ends_before_the_terminal_has_taken_its_bytes_and_the_screen_is_right(self):
        with SlowTerminal([PROGRAM], cwd=self.dir, bytes_per_tick=100000) as terminal:
            terminal.wait_for(b"\x1b[?25h")   # the prompt waits, its cursor shown
            terminal.bytes_per_tick = SLOW_BYTES_PER_TICK
            taken_at_enter = len(terminal.transcript)
            terminal.type(b"%d\r" % POINTS)
            self.assertEqual(terminal.wait_exit(), NORMAL_END)
            taken_at_exit = len(terminal.transcript)
            transcript = terminal.drain()
        # The run did not wait for the terminal: most of its output was still
        # on the way when it ended.
        self.assertLess(taken_at_exit - taken_at_enter, (len(transcript) - taken_at_enter) // 2)
        self.assertEqual(self.replayed(transcript), self.final_screen_in_tmux())


if __name__ == "__main__":
    run_cases(globals(), paths=["program"], needs=["tmux"])
