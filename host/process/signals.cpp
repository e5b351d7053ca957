#include "host/process/signals.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "host/process/interrupted.h"

namespace autocor::host {

namespace {

// breakRequested is set to 255, as the Break key's one-byte flag was; the
// others to 1.
volatile std::sig_atomic_t breakRequested = 0;
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t terminationSignal = 0;

volatile std::sig_atomic_t& flagOf(Request request) noexcept {
    switch (request) {
    case Request::breakKey: return breakRequested;
    case Request::stop: return stopRequested;
    case Request::resume: return continued;
    case Request::resize: return resized;
    }
    return breakRequested;
}

}  // namespace

void note(Request request) noexcept { flagOf(request) = request == Request::breakKey ? 255 : 1; }

bool noted(Request request) noexcept { return flagOf(request) != 0; }

bool take(Request request) noexcept {
    volatile std::sig_atomic_t& flag = flagOf(request);
    if (flag == 0) return false;
    flag = 0;
    return true;
}

void clear(Request request) noexcept { flagOf(request) = 0; }

void noteTermination(int signal) noexcept {
    if (terminationSignal == 0) terminationSignal = signal;
}

int termination() noexcept { return static_cast<int>(terminationSignal); }

void clearRequests() noexcept {
    for (const Request request : {Request::breakKey, Request::stop, Request::resume, Request::resize}) clear(request);
    terminationSignal = 0;
}

void checkTermination() {
    if (const int signal = termination(); signal != 0) throw RunTerminated{signal};
}

namespace {

// Every signal whose default action ends the process without a core image
// is a request to end (SIGPIPE and SIGXFSZ excepted: the life cycle ignores
// them, so that a write fails with its code instead). The real-time signals
// are among them; their range is known only at run time. SIGSTKFLT exists
// on some architectures only (not on mips64el).
constexpr int handledSignals[] = {SIGINT,  SIGTSTP, SIGCONT,   SIGWINCH, SIGTERM, SIGHUP, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,  SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
                                  SIGSTKFLT,
#endif
};
constexpr std::size_t signalCount = std::size(handledSignals);
constexpr std::size_t realTimeRoom = 64;

struct Taken {
    bool taken = false;
    struct sigaction previous {};
};

// Takes each signal of `signals` over with `install`, keeping the disposition
// found for the give-back; one found ignored stays so where `staysIgnored`
// says it must.
template <std::size_t count, typename StaysIgnored, typename Install>
void takeSignals(const int (&signals)[count], Taken (&taken)[count], StaysIgnored staysIgnored,
                 Install install) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const int signal = signals[i];
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0) continue;
        if (staysIgnored(signal) && previous.sa_handler == SIG_IGN) continue;
        taken[i].previous = previous;
        taken[i].taken = true;
        install(signal);
    }
}

// Gives each taken signal of `signals` its disposition back.
template <std::size_t count>
void giveSignalsBack(const int (&signals)[count], Taken (&taken)[count]) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        if (!taken[i].taken) continue;
        ::sigaction(signals[i], &taken[i].previous, nullptr);
        taken[i].taken = false;
    }
}

Taken taken[signalCount];
int realTimeSignals[realTimeRoom] = {};   // SIGRTMIN..SIGRTMAX; 0 (no signal) after them
Taken realTimeTaken[realTimeRoom];
bool installed = false;
int wakePipe[2] = {-1, -1};

// Read by the handler; set only while no handler is installed.
SignalUse signalUse = SignalUse::dialogue;

// The signals that only the dialogue's terminal has a use for.
bool servesTheTerminal(int signal) noexcept { return signal == SIGTSTP || signal == SIGCONT || signal == SIGWINCH; }

bool endsTheProgram(int signal) noexcept {
    if (signal == SIGINT) return signalUse == SignalUse::batch;
    return !servesTheTerminal(signal);
}

extern "C" void recordSignal(int signal) {
    const int savedErrno = errno;
    if (endsTheProgram(signal)) {
        noteTermination(signal);
    } else {
        switch (signal) {
        case SIGINT: note(Request::breakKey); break;
        case SIGTSTP: note(Request::stop); break;
        case SIGCONT: note(Request::resume); break;
        case SIGWINCH: note(Request::resize); break;
        default: break;
        }
    }
    if (wakePipe[1] >= 0) {
        const char wake = 0;
        // A full pipe already holds a wake-up; nothing is lost.
        [[maybe_unused]] const ssize_t ignored = uninterrupted([&] { return ::write(wakePipe[1], &wake, 1); });
    }
    errno = savedErrno;
}

void setHandler(int signal) noexcept {
    struct sigaction action {};
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    // A termination request must end a system call that waits for good (a
    // FIFO open that waits for its reader): it interrupts the call, whose
    // EINTR the caller answers by looking at the request. So does the stop
    // request, which the caller serves before it makes the call again. The
    // others restart it.
    action.sa_flags = endsTheProgram(signal) || signal == SIGTSTP ? 0 : SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

// Signals that stay ignored when the program was started with them ignored
// (a hang-up ignored on purpose, a shell without job control, a signal its
// starter keeps from its children): the suspend request and the requests
// to end but SIGTERM.
bool keepsIgnored(int signal) noexcept {
    return signal == SIGTSTP || (endsTheProgram(signal) && signal != SIGTERM);
}

}  // namespace

void installHandlers(SignalUse use) {
    if (installed) return;
    signalUse = use;
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    // A signal that a batch run leaves alone gets back, at the end, the very
    // disposition it had all along.
    takeSignals(handledSignals, taken, keepsIgnored, [](int signal) noexcept {
        if (signalUse == SignalUse::dialogue || !servesTheTerminal(signal)) setHandler(signal);
    });
    std::size_t count = 0;
    for (int signal = SIGRTMIN; signal <= SIGRTMAX && count < realTimeRoom; ++signal) {
        realTimeSignals[count++] = signal;
    }
    takeSignals(realTimeSignals, realTimeTaken, keepsIgnored, setHandler);
    installed = true;
}

SignalHooks::SignalHooks(SignalUse use) {
    installHandlers(use);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &fileSizeLimit_);
    ::sigaction(SIGPIPE, &ignore, &brokenPipe_);
}

SignalHooks::~SignalHooks() {
    ::sigaction(SIGPIPE, &brokenPipe_, nullptr);
    ::sigaction(SIGXFSZ, &fileSizeLimit_, nullptr);
    restoreHandlers();
}

void restoreHandlers() noexcept {
    if (!installed) return;
    giveSignalsBack(handledSignals, taken);
    giveSignalsBack(realTimeSignals, realTimeTaken);
    for (int& end : wakePipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
    installed = false;
}

// ---------------------------------------------------------------------------
// The last-resort restore.
// ---------------------------------------------------------------------------
namespace {

// The crashes and every signal whose default action leaves a core image
// (SIGXFSZ excepted, see handledSignals).
constexpr int lastResortSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU};
constexpr std::size_t lastResortCount = std::size(lastResortSignals);
constexpr int lastResortTries = 3;

// The copy that the handler uses; changed only while `restoreArmed` is 0,
// except the reset bytes: of their two copies the handler uses the one that
// `activeBytes` names, and an update writes the other before it names it.
volatile std::sig_atomic_t restoreArmed = 0;
int restoreDescriptor = -1;
termios restoreSettings{};
struct ResetBytes {
    char bytes[lastResortBytes];
    std::size_t length = 0;
};
ResetBytes restoreBytes[2];
volatile std::sig_atomic_t activeBytes = 0;

void copyResetBytes(ResetBytes& into, std::string_view bytes) noexcept {
    into.length = std::min(bytes.size(), lastResortBytes);
    std::memcpy(into.bytes, bytes.data(), into.length);
}

Taken lastResortTaken[lastResortCount];
bool lastResortInstalled = false;

// Those that can come from outside stay ignored when they were ignored at
// the start; a fault cannot be ignored.
bool lastResortKeepsIgnored(int signal) noexcept {
    return signal == SIGQUIT || signal == SIGTRAP || signal == SIGSYS || signal == SIGXCPU;
}

// A fault the processor reported comes back when the faulting instruction
// runs again; a signal that was sent (kill, raise, abort), one that the
// kernel reports without a faulting instruction (an optional machine-check
// report), and a trap, a refused system call or a spent processor time,
// after which the program would go on, have to be sent again.
bool recursOnReturn(int signal, const siginfo_t* info) noexcept {
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
    if (!fault || info == nullptr || info->si_code <= 0) return false;
    return !(signal == SIGBUS && info->si_code == BUS_MCEERR_AO);
}

extern "C" void restoreAndDie(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (restoreArmed != 0) {
        restoreArmed = 0;   // once, also when a second signal of the set follows
        // Made again when another signal interrupts it, tried a few times
        // when it fails otherwise (ENOMEM, EIO can pass); the reset bytes
        // are written whatever it gave.
        for (int tries = 0; tries < lastResortTries;) {
            if (::tcsetattr(restoreDescriptor, TCSANOW, &restoreSettings) == 0) break;
            if (errno != EINTR) ++tries;
        }
        const ResetBytes& reset = restoreBytes[activeBytes];
        std::size_t written = 0;
        while (written < reset.length) {
            const ssize_t n = ::write(restoreDescriptor, reset.bytes + written, reset.length - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;   // the terminal is gone, or will not take more now
            }
        }
    }
    // The previous disposition back, and the signal meets it once this
    // handler returns: a fault by happening again (the previous handler, a
    // sanitizer's say, then sees the real fault), any other signal by being
    // raised again now; it is blocked in here, so it waits for the return.
    for (std::size_t i = 0; i < lastResortCount; ++i) {
        if (lastResortSignals[i] != signal || !lastResortTaken[i].taken) continue;
        struct sigaction previous = lastResortTaken[i].previous;
        // A fault cannot be ignored: the kernel kills the process anyway.
        if (!lastResortKeepsIgnored(signal) && (previous.sa_flags & SA_SIGINFO) == 0 &&
            previous.sa_handler == SIG_IGN) {
            previous.sa_handler = SIG_DFL;
        }
        ::sigaction(signal, &previous, nullptr);
    }
    if (!recursOnReturn(signal, info)) ::raise(signal);
    errno = savedErrno;
}

}  // namespace

void armLastResortRestore(int descriptor, const termios& settings, std::string_view resetBytes) noexcept {
    restoreArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    restoreDescriptor = descriptor;
    restoreSettings = settings;
    copyResetBytes(restoreBytes[0], resetBytes);
    activeBytes = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!lastResortInstalled) {
        struct sigaction action {};
        action.sa_sigaction = restoreAndDie;
        sigemptyset(&action.sa_mask);
        for (const int signal : lastResortSignals) sigaddset(&action.sa_mask, signal);
        action.sa_flags = SA_SIGINFO;
        takeSignals(lastResortSignals, lastResortTaken, lastResortKeepsIgnored,
                    [&action](int signal) noexcept { ::sigaction(signal, &action, nullptr); });
        lastResortInstalled = true;
    }
    restoreArmed = 1;
}

void updateLastResortBytes(std::string_view resetBytes) noexcept {
    const int other = 1 - activeBytes;
    copyResetBytes(restoreBytes[other], resetBytes);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    activeBytes = other;
}

void disarmLastResortRestore() noexcept {
    restoreArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!lastResortInstalled) return;
    giveSignalsBack(lastResortSignals, lastResortTaken);
    lastResortInstalled = false;
}

int wakeDescriptor() noexcept { return wakePipe[0]; }

void drainWakeups() noexcept {
    if (wakePipe[0] < 0) return;
    char sink[64];
    while (uninterrupted([&] { return ::read(wakePipe[0], sink, sizeof sink); }) > 0) {
    }
}

void stopProcess() noexcept {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &standard, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigset_t before;
    ::sigprocmask(SIG_UNBLOCK, &tstp, &before);
    ::raise(SIGTSTP);   // stops here until SIGCONT
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
}

// ---------------------------------------------------------------------------
// The threads besides the one that serves the signals.
// ---------------------------------------------------------------------------
namespace {

constexpr int threadInterruptSignal = SIGURG;
constexpr int processorFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

}  // namespace

NewThreadMask::NewThreadMask(Faults faults) noexcept {
    sigset_t blocked;
    sigfillset(&blocked);
    if (faults == Faults::delivered) {
        for (const int fault : processorFaults) sigdelset(&blocked, fault);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

NewThreadMask::~NewThreadMask() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

ThreadInterrupt::ThreadInterrupt() noexcept {
    struct sigaction interrupting {};
    interrupting.sa_handler = [](int) {};
    sigemptyset(&interrupting.sa_mask);
    interrupting.sa_flags = 0;   // no SA_RESTART: the blocking call returns EINTR
    ::sigaction(threadInterruptSignal, &interrupting, &previous_);
}

ThreadInterrupt::~ThreadInterrupt() { ::sigaction(threadInterruptSignal, &previous_, nullptr); }

void ThreadInterrupt::acceptInThisThread() noexcept {
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, threadInterruptSignal);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
}

void ThreadInterrupt::send(pthread_t thread) noexcept { pthread_kill(thread, threadInterruptSignal); }

}  // namespace autocor::host
