// The terminal's side of the program's waits (host/wait_service.h): what a
// wait takes of the terminal and how a wake-up is served. host::Terminal is
// it; a batch run has none.
#pragma once

#include "host/terminal/keys.h"

namespace autocor::host {

// The terminal's side of the waits (host::Terminal): its key wait, and what
// a wait on a data file watches of it and how a wake-up is served. The
// defaults are those of a terminal with no keys and no screen.
class TerminalSide : public KeySource {
public:
    // The Break key typed since the last look (it produces no key); it is
    // no longer noted afterwards.
    virtual bool takeBreakKey() noexcept { return false; }
    // The input that a wait on a file watches for keys; -1: none.
    virtual int keysDescriptor() const noexcept { return -1; }
    // A wait may follow: what has been drawn goes out whole.
    virtual void showWhole() {}
    // A step of work that shows nothing: output that is due goes out, the
    // keys typed so far are taken in (at most once a millisecond), and a
    // stop, continue or resize asked meanwhile is served, so the screen keeps
    // its pace and Ctrl+Z its effect while the run goes on.
    virtual void keepUp() {}
    // A wait on a file woke, by the keys (`keysTyped`) or by a signal: the
    // keys are taken in, the requests served (a stop gives the terminal back
    // and stops the process, the continue takes it again and draws the
    // screen anew), and the screen goes out whole before the wait goes on.
    virtual void serveWakeUp(bool /*keysTyped*/) {}
};

}  // namespace autocor::host
