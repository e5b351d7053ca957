// Told by the parts of the program that may keep it waiting, so that what it
// has drawn reaches the user first (host/terminal.h: the display's frame).
#pragma once

namespace autocor::host {

class WaitNotice {
public:
    // A call that may block follows: a read or write of a file that is not a
    // regular file (a pipe, a device).
    virtual void beforeWait() = 0;
    // A step of work that shows nothing: output that is due goes out, so the
    // screen keeps its pace while the run goes on.
    virtual void betweenSteps() = 0;

protected:
    ~WaitNotice() = default;
};

}  // namespace autocor::host
