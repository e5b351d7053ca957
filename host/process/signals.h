// Asynchronous requests from outside the flow of the program. Each handler
// only records a flag (and wakes a waiting key read through a self-pipe); the
// flow acts on them at fixed points.
//
//   SIGINT    the Break request: an interrupt from outside, taken as the
//             Break key (which the key reader reads itself and keeps apart,
//             see host/terminal/key_reader.h)
//   SIGTERM   the termination request, with the signal, unless one is noted
//             already
//   SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
//   SIGSTKFLT (where the architecture has it), SIGRTMIN..SIGRTMAX
//             the same: every signal whose default action would end the
//             process without a core image (SIGPIPE and SIGXFSZ are ignored
//             for the run instead, see SignalHooks); not taken over when
//             ignored at start
//   SIGTSTP   the stop request: the terminal is given back, then the process
//             stops (not taken over when it was ignored at start); like the
//             requests to end it interrupts a system call that waits (EINTR),
//             such as the open of a FIFO without its reader, so the stop is
//             served there and the call made again
//   SIGCONT   the continue request: the terminal is taken again and the
//             screen repainted
//   SIGWINCH  the resize request: the screen is repainted
//
// A batch run (no terminal, no Break key) takes SIGINT as a request to end
// like the others, left ignored when it was ignored at start (a job started
// in the background by a shell without job control), and leaves the stop,
// continue and resize signals as it found them: Ctrl+Z stops it as it would
// any other process.
//
// One more set is taken over only while the terminal is taken over, and its
// handler does act at once, because the flow will not reach a fixed point
// again: a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or a signal whose
// default action leaves a core image (SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU; the
// terminal's quit character is switched off). The handler gives the terminal
// its saved settings back (tcsetattr), writes a fixed reset sequence (write)
// and puts the signal's previous disposition back; a processor fault then
// happens again as the handler returns, any other signal is raised again, so
// the process still dies by it (with a core image where those are enabled),
// or a previous handler still sees it. SIGQUIT is the request to quit at once
// and leave a core image, the one that still works on a run stuck outside
// every check point (a write into a stalled pipe), so it is not turned into
// an orderly end as SIGTERM is; it only no longer leaves the terminal raw.
// SIGQUIT, SIGTRAP, SIGSYS and SIGXCPU ignored at the take-over stay ignored.
//
// Every disposition and signal mask of the program is set in signals.cpp:
//   the requests above, SIGPIPE, SIGXFSZ   installHandlers, SignalHooks (the
//                                          life cycle, program/life_cycle.cpp)
//   the last-resort set                    armLastResortRestore (the terminal
//                                          session, host/terminal/terminal_session.cpp)
//   SIGTSTP's default for a stop           stopProcess (the terminal)
//   SIGURG, the lock waiter's interrupt    ThreadInterrupt (host/files/lock_waiter.cpp)
//   the masks of the threads started       NewThreadMask (the lock waiter,
//                                          the helper threads in
//                                          host/process/workers.cpp)
// The flags the handlers set are read by the program's waits
// (host/wait_service.h), which is where every wait is listed.
#pragma once

#include <pthread.h>

#include <csignal>
#include <cstddef>
#include <string_view>

struct termios;   // the terminal settings: only the terminal back end needs their layout

namespace autocor::host {

// The requests from outside the flow, kept here and nowhere else. A handler
// (and the key reader, for a hang-up) notes a request; the flow takes it at
// a fixed point, which looks and clears at once: the Break request and the
// request to end through the program's waits (host/wait_service.h), the
// stop, continue and resize in the terminal (host/terminal/terminal.cpp). Each is a flag of its
// own that a handler writes whole, so noting is async-signal-safe; nothing
// is locked.
enum class Request { breakKey, stop, resume, resize };
void note(Request request) noexcept;
bool noted(Request request) noexcept;
// Whether the request was noted; it is no longer noted afterwards.
bool take(Request request) noexcept;
void clear(Request request) noexcept;

// The request to end, with the signal that made it: the first one noted
// stays. 0 while there is none.
void noteTermination(int signal) noexcept;
int termination() noexcept;
// Every request, the termination included: the state at the start of a
// process (tests that play several runs in one).
void clearRequests() noexcept;

// The hand-off of a termination request: files are closed as at a normal
// end and the program exits with status 128 + signal.
struct RunTerminated {
    int signal;
};

// Throws RunTerminated when a termination request is recorded. The flow
// reads it through the program's waits (WaitService::checkTermination,
// host/wait_service.h); the batch line writer's write loop, which has no
// wait, calls it itself after an interrupted write.
void checkTermination();

// Which signals are taken over and what SIGINT means.
enum class SignalUse { dialogue, batch };

// Takes over the signals above, keeping the previous handlers, and opens the
// self-pipe. Calling it twice changes nothing.
void installHandlers(SignalUse use = SignalUse::dialogue);

// Puts the previous handlers back and closes the self-pipe.
void restoreHandlers() noexcept;

// The signals taken over for the life of a run (installHandlers), and put
// back on every way out (restoreHandlers). SIGXFSZ (a write beyond the file
// size limit) and SIGPIPE (a write into a pipe without reader) are ignored
// meanwhile: such a write fails as a write, with its error code, rather
// than kill the program with the terminal still taken.
class SignalHooks {
public:
    explicit SignalHooks(SignalUse use);
    ~SignalHooks();
    SignalHooks(const SignalHooks&) = delete;
    SignalHooks& operator=(const SignalHooks&) = delete;

private:
    struct sigaction fileSizeLimit_ {};
    struct sigaction brokenPipe_ {};
};

// The read end of the self-pipe, readable after any of the signals above;
// -1 while the handlers are not installed.
int wakeDescriptor() noexcept;

// Empties the self-pipe.
void drainWakeups() noexcept;

// The last-resort restore. arm copies the descriptor, the settings to give
// back and the reset bytes (at most lastResortBytes) into storage of its own,
// so the handler needs no allocation and no lock, and takes over the crash
// signals and the core-dumping ones, keeping their previous dispositions;
// arming again only replaces the copy. update replaces the reset bytes alone,
// safe against a signal at any moment of it (the handler uses either the old
// bytes or the new). disarm puts the previous dispositions back. One
// terminal at a time.
inline constexpr std::size_t lastResortBytes = 64;
void armLastResortRestore(int descriptor, const termios& settings, std::string_view resetBytes) noexcept;
void updateLastResortBytes(std::string_view resetBytes) noexcept;
void disarmLastResortRestore() noexcept;

// Stops the process as the default action of SIGTSTP would and returns once
// it is continued. The caller has given the terminal back.
void stopProcess() noexcept;

// ---------------------------------------------------------------------------
// The threads besides the one that serves the signals.
// ---------------------------------------------------------------------------
// A thread started while a NewThreadMask is held begins with every signal
// blocked, the processor faults too unless `faults` says they are delivered
// (a fault must reach the thread that caused it), so that a signal for the
// process always reaches the thread that serves it and interrupts its
// waits. The starting thread's own mask is put back when it goes. The lock
// waiter (host/files/lock_waiter.cpp) blocks them all and takes its
// ThreadInterrupt; helpers of a computation keep the faults.
class NewThreadMask {
public:
    enum class Faults { blocked, delivered };
    explicit NewThreadMask(Faults faults) noexcept;
    ~NewThreadMask();
    NewThreadMask(const NewThreadMask&) = delete;
    NewThreadMask& operator=(const NewThreadMask&) = delete;

private:
    sigset_t previous_{};
};

// The signal that ends a blocking call of a thread of the program's own (the
// lock waiter's flock): SIGURG, which no other part of the program uses.
// While a ThreadInterrupt is held its handler does nothing and restarts
// nothing, so the call returns EINTR; the previous disposition comes back
// when it goes. The thread unblocks it for itself (acceptInThisThread).
class ThreadInterrupt {
public:
    ThreadInterrupt() noexcept;
    ~ThreadInterrupt();
    ThreadInterrupt(const ThreadInterrupt&) = delete;
    ThreadInterrupt& operator=(const ThreadInterrupt&) = delete;

    static void acceptInThisThread() noexcept;
    static void send(pthread_t thread) noexcept;

private:
    struct sigaction previous_ {};
};

}  // namespace autocor::host
