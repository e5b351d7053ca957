// The programs autocor-plot runs, autocor for --series and gnuplot: started
// by posix_spawn with an argument vector (no shell ever parses a name),
// their standard output through a pipe to this process, their standard
// input a pipe from it or this process's own, their standard error this
// process's, so that their messages reach the user as they write them.
//
// Every wait on a pipe is one poll on it and the self-pipe of the signal
// handlers (host/process/poll.h), so a request to end (SIGTERM, SIGINT,
// SIGHUP, ...) is honoured at once: host::RunTerminated is thrown, and the
// child, still running, is killed and reaped as its owner goes. The child
// starts with SIGPIPE and SIGXFSZ at their defaults, which this process
// ignores for its own writes.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace autocor::plot {

// How a child ended: its exit status, or the signal that ended it.
struct ChildEnd {
    int status = 0;   // when signal is 0
    int signal = 0;
};

class ChildProcess {
public:
    enum class Input { inherited, fed };

    // Starts the program at `path` with `arguments` (the first is its
    // name); when it cannot start, started() is false and startError()
    // the errno.
    ChildProcess(const std::string& path, const std::vector<std::string>& arguments, Input input);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const noexcept { return pid_ > 0; }
    int startError() const noexcept { return startError_; }

    // Writes all of `bytes` to the child's standard input (Input::fed),
    // then closes it. A child that stops reading (EPIPE) ends the writing
    // quietly: its end tells what happened. Any other failure: its errno.
    int feedAndClose(std::string_view bytes);

    // Everything the child writes on its standard output, to its end; the
    // errno of a failed read, else 0.
    int readOutput(std::string& into);

    // Waits for the child's end (after readOutput).
    ChildEnd wait();

private:
    void closeInput() noexcept;

    pid_t pid_ = -1;
    int startError_ = 0;
    int input_ = -1;    // the write end of the child's standard input
    int output_ = -1;   // the read end of its standard output
};

// `name` as the shell finds a command: a name with a slash is itself, any
// other the first executable regular file of that name in a directory of
// PATH (an empty entry is the working directory); empty when none is.
std::string commandPath(const std::string& name);

// The directory of this program's executable, its symbolic links followed;
// empty when it cannot be told.
std::string ownDirectory();

// Waits until `descriptor` can be read (or written, `writing`), or a
// request to end comes (host::RunTerminated is thrown).
void awaitDescriptor(int descriptor, bool writing);

}  // namespace autocor::plot
