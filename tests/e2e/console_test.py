#!/usr/bin/env python3
"""The console dialogue in a real terminal (tmux), through console_driver.

    console_test.py --driver PATH [unittest options]
"""
import os
import signal
import sys
import time

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import NORMAL_END, Case, ExitStatus  # noqa: E402
from runner import run_cases  # noqa: E402
from tmux_harness import PaneRun  # noqa: E402

DRIVER = None
DEFAULT_COLOURS = ("default", "default")


class DialogueCase(Case):
    width, height = 80, 25

    def run_driver(self, *args, width=None, height=None, prefill=None, env=None):
        run = PaneRun([DRIVER, *args], width=width or self.width, height=height or self.height, prefill=prefill,
                      env=env, cwd=self.dir)
        self.addCleanup(run.close)
        run.start()
        self.addCleanup(self.end_if_running, run)
        return run

    @staticmethod
    def end_if_running(run):
        """Every run gives the terminal back, also one that a test leaves running."""
        if run.status() is None:
            run.kill(signal.SIGTERM)
            run.expect_equal(run.wait_exit(), ExitStatus("exit", 128 + signal.SIGTERM), "status after SIGTERM")
        run.expect_terminal_restored()

    def at_prompt(self, *args, **kwargs):
        """The driver started and waiting at its first "? "."""
        run = self.run_driver(*args, **kwargs)
        run.wait_for_row(0, "Number input points")
        run.wait_for_row(1, "?")
        run.wait_for_cursor(2, 1, visible=True)
        return run

    def type_and_see(self, run, keys, row, text, literal=True):
        if literal:
            run.send_literal(keys)
        else:
            run.send_keys(*keys)
        run.wait_for_row(row, text)

    def finish(self, run, status=NORMAL_END):
        self.assertEqual(run.wait_exit(), status, run.dump())
        run.expect_terminal_restored()


class TypingAndEditing(DialogueCase):
    def test_typed_line_is_echoed_edited_and_read(self):
        run = self.at_prompt()
        self.type_and_see(run, "12x3", 1, "? 12x3")
        run.wait_for_cursor(6, 1, visible=True)
        self.type_and_see(run, ["BSpace", "Left"], 1, "? 12", literal=False)
        run.wait_for_cursor(4, 1, visible=True)
        self.type_and_see(run, "5", 1, "? 125")
        run.send_keys("Enter")
        run.wait_for_row(2, "value= 125")
        run.wait_for_row(3, "?")
        run.send_literal("7,9")
        run.send_keys("Enter")
        run.wait_for_row(4, "second= 7")
        self.finish(run)
        run.expect_equal(run.cursor().position, (0, 5), "the cursor below the last line")

    def test_escape_erases_back_to_the_prompt(self):
        run = self.at_prompt()
        self.type_and_see(run, "12345", 1, "? 12345")
        # The Esc stands alone: the next key waits until its effect shows.
        self.type_and_see(run, ["Escape"], 1, "?", literal=False)
        run.wait_for_cursor(2, 1, visible=True)
        self.type_and_see(run, "8", 1, "? 8")
        run.send_keys("Enter")
        run.wait_for_row(2, "value= 8")
        run.send_keys("Enter")
        run.wait_for_row(4, "second= 0")
        self.finish(run)

    def test_text_wears_the_terminals_own_colours(self):
        run = self.at_prompt()
        self.type_and_see(run, "42", 1, "? 42")
        rows = run.cells()
        for number, text in ((0, "Number input points"), (1, "? 42")):
            run.expect_equal("".join(c.char for c in rows[number][:len(text)]), text)
        coloured = [(number, c) for number, row in enumerate(rows) for c in row if (c.fg, c.bg) != DEFAULT_COLOURS]
        run.expect(not coloured, "every cell in the default colours: %r" % coloured[:5])

    def test_seventy_eight_characters_reach_the_edge(self):
        run = self.at_prompt()
        run.send_literal("7" + " " * 77)
        run.wait_for_cursor(0, 2, visible=True)
        run.send_keys("Enter")
        run.wait_for_row(3, "value= 7")   # after one empty row
        run.expect_equal(run.row(2), "", "the empty row")

    def test_keys_typed_ahead_are_kept_in_order(self):
        run = self.at_prompt("--lines")
        # Both lines at once: the second is typed while the first one's output runs.
        run.send_literal("300\r42\r")
        self.finish(run)
        rows = run.rows()
        run.expect_equal(rows[20:24], ["value= 300", "? 42", "second= 42", ""], "the last rows")

    def test_waiting_for_a_key_takes_no_processor_time(self):
        run = self.at_prompt()
        before = run.cpu_ticks()
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:   # keep the pane busy being looked at
            run.cursor()
        run.expect(run.cpu_ticks() - before <= 2, "CPU ticks while waiting: %d" % (run.cpu_ticks() - before))


class DescribedTerminals(DialogueCase):
    """The dialogue drawn with the sequences of other terminals' descriptions,
    in a pane that understands each of them: vt100 without colours, erases of
    cells or a hidden cursor; the Linux console and screen with eight colours."""

    def test_a_line_typed_and_read_on_each(self):
        for term in ("vt100", "linux", "screen", "xterm-256color"):
            with self.subTest(term=term):
                run = self.at_prompt(env={"TERM": term})
                self.type_and_see(run, "12x", 1, "? 12x")
                self.type_and_see(run, ["BSpace"], 1, "? 12", literal=False)
                run.wait_for_cursor(4, 1, visible=True)
                run.send_keys("Enter")
                run.wait_for_row(2, "value= 12")
                run.send_keys("Enter")
                run.wait_for_row(4, "second= 0")
                self.finish(run)
                run.expect_equal(run.cursor().position, (0, 5), "the cursor below the last line")


class IgnoredKeys(DialogueCase):
    def test_arrows_function_keys_and_controls_leave_no_trace(self):
        run = self.at_prompt()
        self.type_and_see(run, "3", 1, "? 3")
        run.send_keys("Up", "Down", "Right", "Home", "End", "IC", "DC", "PPage", "NPage",
                      "F1", "F2", "F5", "F12", "M-a", "M-[", "Tab", "C-c", "C-a", "C-s", "C-q", "S-Left", "C-Left")
        run.send_bytes("é".encode() + b"\x1b[200~")
        # The marker shows when everything before it has been handled.
        self.type_and_see(run, "4", 1, "? 34")
        run.wait_for_cursor(4, 1, visible=True)
        run.send_keys("Enter")
        run.wait_for_row(2, "value= 34")
        screen = "\n".join(run.rows())
        run.expect(not any(c in screen for c in "[~^"), "no stray bytes of a sequence")

    def test_ctrl_c_is_ignored(self):
        run = self.at_prompt()
        self.type_and_see(run, "9", 1, "? 9")
        run.send_keys("C-c")
        self.type_and_see(run, "1", 1, "? 91")
        run.expect_equal(run.status(), None, "still running")


class BreakKey(DialogueCase):
    def test_ctrl_backslash_at_the_prompt_ends_with_the_text_left(self):
        run = self.at_prompt()
        self.type_and_see(run, "12", 1, "? 12")
        run.send_bytes(b"\x1c")
        self.finish(run)
        run.expect_equal(run.rows()[:3], ["Number input points", "? 12", ""], "the screen after Break")
        run.expect_equal(run.cursor().position, (0, 2), "the cursor on the line below the typed text")

    def test_interrupt_from_outside_is_a_break(self):
        run = self.at_prompt()
        run.kill(signal.SIGINT)
        self.finish(run)

    def test_break_during_output_stops_before_the_next_line(self):
        run = self.at_prompt("--lines")
        run.send_literal("10000000\r")   # far longer than the signal takes to arrive
        run.wait_for_text("S=")
        run.send_bytes(b"\x1c")
        self.finish(run)
        screen = "\n".join(run.rows())
        run.expect("value=" not in screen, "the run stopped before its end")


class TerminationSignals(DialogueCase):
    def test_sigterm_and_sighup_at_the_prompt(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number):
                run = self.at_prompt()
                self.type_and_see(run, "55", 1, "? 55")
                run.kill(number)
                self.finish(run, ExitStatus("exit", 128 + number))
                run.expect_equal(run.cursor().position, (0, 2), "the cursor on the line below the dialogue")

    def test_sigterm_during_output(self):
        run = self.at_prompt("--lines")
        run.send_literal("10000000\r")   # far longer than the signal takes to arrive
        run.wait_for_text("S=")
        run.kill(signal.SIGTERM)
        self.finish(run, ExitStatus("exit", 128 + signal.SIGTERM))


class Suspend(DialogueCase):
    def test_ctrl_z_gives_the_terminal_back_and_continue_repaints(self):
        run = self.at_prompt()
        self.type_and_see(run, "12", 1, "? 12")
        run.send_keys("C-z")
        run.wait_until(lambda: run.process_state() == "T", "the program to stop")
        run.expect_equal(run.stty_now(), run.stty_before(), "settings while stopped")
        run.wait_until(lambda: run.cursor().visible, "the cursor shown while stopped")
        run.write_to_terminal(b"\x1b[1;1HSOMETHING ELSE WAS HERE\x1b[10;1Hmore")
        run.wait_for_text("SOMETHING ELSE", row=0)
        run.kill(signal.SIGCONT)
        run.wait_for_row(0, "Number input points")
        run.wait_for_row(9, "")
        run.wait_for_cursor(4, 1, visible=True)
        run.expect(run.stty_now() != run.stty_before(), "the dialogue's settings again")
        self.type_and_see(run, "3", 1, "? 123")
        run.send_keys("Enter")
        run.wait_for_row(2, "value= 123")
        run.kill(signal.SIGTERM)
        self.finish(run, ExitStatus("exit", 128 + signal.SIGTERM))

    def test_resize_repaints(self):
        run = self.at_prompt()
        self.type_and_see(run, "45", 1, "? 45")
        run.write_to_terminal(b"\x1b[5;1Hleft over")
        run.wait_for_text("left over", row=4)
        run.resize(90, 30)
        run.wait_for_row(4, "")
        run.wait_for_row(1, "? 45")
        run.wait_for_cursor(4, 1, visible=True)
        run.send_keys("Enter")
        run.wait_for_row(2, "value= 45")


class LastResortRestore(DialogueCase):
    """A crash, or a SIGQUIT from outside, while the terminal is taken over:
    the settings and the cursor come back, and the program dies by the signal."""

    # A sanitizer build would report the fault itself and exit; these runs
    # check the program's own handling, so the sanitizers leave the signals
    # alone (the options mean nothing to a plain build). No core files.
    QUIET_SANITIZERS = {name: "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"
                        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS")}

    def crashing_run(self, *args):
        run = PaneRun(["sh", "-c", 'ulimit -c 0 && exec "$0" "$@"', DRIVER, *args],
                      width=self.width, height=self.height, env=self.QUIET_SANITIZERS)
        self.addCleanup(run.close)
        run.start()
        self.addCleanup(self.end_if_running, run)
        run.wait_for_row(0, "Number input points")
        run.wait_for_row(1, "?")
        run.wait_for_cursor(2, 1, visible=True)
        return run

    def expect_death(self, run, number):
        run.expect_equal(run.wait_exit(), ExitStatus("signal", number), "the program died by the signal")
        run.expect_terminal_restored()

    def test_a_crash_after_the_typed_line_gives_the_terminal_back(self):
        kinds = {"segv": signal.SIGSEGV, "bus": signal.SIGBUS, "ill": signal.SIGILL, "fpe": signal.SIGFPE,
                 "abrt": signal.SIGABRT}
        for kind, number in kinds.items():
            with self.subTest(kind=kind):
                run = self.crashing_run("--crash", kind)
                self.type_and_see(run, "5", 1, "? 5")
                run.send_keys("Enter")   # the cursor is hidden again when the crash comes
                self.expect_death(run, number)
                run.expect_equal(run.rows()[:3], ["Number input points", "? 5", ""], "the screen as it was")
                # The cursor at the dialogue's, at the start of the empty row
                # below the typed line: the shell goes on there.
                run.expect_equal(run.cursor().position, (0, 2), "the cursor where the dialogue had it")

    def test_sigquit_at_the_prompt_gives_the_terminal_back_and_kills(self):
        run = self.crashing_run()
        self.type_and_see(run, "12", 1, "? 12")
        run.kill(signal.SIGQUIT)
        self.expect_death(run, signal.SIGQUIT)
        run.expect_equal(run.rows()[:3], ["Number input points", "? 12", ""], "the screen as it was")
        run.expect_equal(run.cursor().position, (0, 2), "the cursor on the line below the typed text")

    def test_sigquit_during_output_shows_the_cursor_again(self):
        run = self.crashing_run("--lines")
        run.send_literal("10000000\r")   # far longer than the signal takes to arrive
        run.wait_for_text("S=")
        run.kill(signal.SIGQUIT)
        self.expect_death(run, signal.SIGQUIT)

    def test_sigquit_after_a_stop_and_continue(self):
        run = self.crashing_run()
        self.type_and_see(run, "3", 1, "? 3")
        run.send_keys("C-z")
        run.wait_until(lambda: run.process_state() == "T", "the program to stop")
        run.kill(signal.SIGCONT)
        run.wait_for_cursor(3, 1, visible=True)
        self.type_and_see(run, "4", 1, "? 34")
        run.kill(signal.SIGQUIT)
        self.expect_death(run, signal.SIGQUIT)


class NarrowTerminal(DialogueCase):
    width, height = 60, 25

    def test_width_is_40_and_clear_blanks_the_full_width(self):
        filler = ("X" * 60 + "\r\n") * 24 + "X" * 60
        run = self.at_prompt(prefill=filler)
        rows = run.rows()
        run.expect(all("X" not in row for row in rows), "no text left from before")
        typed = "1" * 45
        run.send_literal(typed)
        run.wait_for_row(2, "1" * 7)
        run.expect_equal(run.row(1), "? " + "1" * 38, "the row wraps at column 40")
        run.send_keys("Escape")
        run.wait_for_row(2, "")
        run.wait_for_row(1, "?")
        run.wait_for_cursor(2, 1, visible=True)
        run.send_literal("7")
        run.send_keys("Enter")
        run.wait_for_row(2, "value= 7")

    def test_long_output_scrolls_inside_40_columns(self):
        run = self.at_prompt("--lines")
        run.send_literal("30\r")
        run.wait_for_row(23, "?")
        rows = run.rows()
        run.expect_equal(rows[21:25], ["S= 30", "value= 30", "?", ""], "the window's last rows and row 24")


class ShortTerminal(DialogueCase):
    width, height = 80, 24

    def test_24_rows_suffice(self):
        run = self.at_prompt("--lines")
        run.send_literal("30\r")
        run.wait_for_row(23, "?")
        rows = run.rows()
        run.expect_equal(rows[0], "S= 9", "the first row after scrolling")
        run.expect_equal(rows[21:24], ["S= 30", "value= 30", "?"], "the last rows")
        run.send_bytes(b"\x1c")
        self.finish(run)


class TallTerminal(DialogueCase):
    width, height = 100, 30

    def test_the_take_over_clears_the_rows_below_the_25th_and_the_dialogue_leaves_them(self):
        filler = "\x1b[26;1H" + "\r\n".join("OLD %d" % n for n in range(26, 31))
        run = self.at_prompt("--lines", prefill=filler)
        run.send_literal("40\r")
        run.wait_for_row(23, "?")
        rows = run.rows()
        run.expect_equal(rows[24], "", "row 24 stays blank")
        run.expect_equal(rows[25:30], [""] * 5, "the rows below the grid")
        run.expect_equal(rows[23], "?", "the window scrolled")
        run.send_literal("1\r")
        self.finish(run)


class TerminalChecks(DialogueCase):
    def test_too_small_terminal_gets_a_message_and_nothing_is_drawn(self):
        for width, height in ((39, 25), (80, 23)):
            with self.subTest(size=(width, height)):
                run = self.run_driver(width=width, height=height, prefill="before\r\n")
                run.expect_equal(run.wait_exit(), ExitStatus("exit", 1), "status")
                screen = "\n".join(run.rows())
                run.expect("before" in screen, "the screen is not cleared")
                run.expect("40 x 24" in screen, "the message says what is needed")
                run.expect_terminal_restored()

    def test_startup_message_is_written_where_the_cursor_stands(self):
        run = self.run_driver(prefill="abc", env={"87": "F"})
        self.finish(run, ExitStatus("exit", 1))
        run.expect_equal(run.row(0), "abcMissing numeric co-processor", "the message after the text")


if __name__ == "__main__":
    run_cases(globals(), paths=["driver"], needs=["tmux"])
