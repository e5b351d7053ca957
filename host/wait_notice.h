// Told by the parts of the program that may keep it waiting on a file, so
// that what it has drawn reaches the user first and the keys and requests
// of the terminal are served meanwhile (host/terminal.h).
#pragma once

namespace autocor::host {

class WaitNotice {
public:
    // A call that may block follows: a read or write of a file that is not a
    // regular file (a pipe, a device). What has been drawn goes out whole.
    virtual void beforeWait() = 0;
    // A step of work that shows nothing: output that is due goes out, the
    // keys typed so far are taken in (a Break among them is recorded; at
    // most once a millisecond), and a stop, continue or resize asked
    // meanwhile is served, so the screen keeps its pace and Ctrl+Z its
    // effect while the run goes on.
    virtual void betweenSteps() = 0;
    // The input that a wait on a file watches besides the file when the
    // Break key counts there (the terminal's); -1: none.
    virtual int keysDescriptor() const noexcept = 0;
    // A wait on a file was woken by the keys (`keysTyped`) or by a signal:
    // the keys typed are taken in (a Break among them is recorded) and the
    // requests are served: a stop gives the terminal back and stops the
    // process; the continue takes it again and draws the screen anew. Then
    // the wait goes on.
    virtual void serveWait(bool keysTyped) = 0;
    // Throws away every key typed and not yet taken.
    virtual void discardWaiting() noexcept = 0;

protected:
    ~WaitNotice() = default;
};

}  // namespace autocor::host
