// The last-resort restore on a real pseudo-terminal: a crash or a SIGQUIT
// while the terminal is taken over gives back the settings found at the
// take-over and writes the reset sequence, and the process still dies by the
// signal. Each crash happens in a child process; the test reads the pty.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/process/signals.h"
#include "host/terminal/terminal.h"
#include "tests/host/terminal/terminal_pty.h"
#include "tests/host/terminal/test_grid.h"

namespace autocor::host {
namespace {

#if AUTOCOR_UNDER_EMULATOR
constexpr bool underEmulator = true;
#else
constexpr bool underEmulator = false;
#endif

constexpr std::string_view lastResortReset = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m" "\x1b[?25h";
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};


bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A real fault of each kind where the processor makes one.
[[noreturn]] void crash(int signal) {
    constexpr std::size_t page = 4096;
    switch (signal) {
    case SIGSEGV: {
        void* none = ::mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        (void)*static_cast<volatile char*>(none);
        break;
    }
    case SIGBUS: {
        std::FILE* empty = std::tmpfile();   // mapped beyond its end
        void* past = ::mmap(nullptr, page, PROT_READ, MAP_SHARED, ::fileno(empty), 0);
        (void)*static_cast<volatile char*>(past);
        break;
    }
#if defined(__x86_64__) || defined(__i386__)
    case SIGILL: __builtin_trap();
    case SIGFPE: __asm__ volatile("xorl %%ecx, %%ecx\n\tdivl %%ecx" ::: "eax", "ecx", "edx", "cc"); break;
    case SIGTRAP: __asm__ volatile("int3"); break;   // goes on after the trap unless it kills
#elif defined(__aarch64__)
    case SIGILL: __asm__ volatile(".inst 0x00000000"); break;   // permanently undefined
    // (An AArch64 processor makes no fault of a division by zero: SIGFPE is
    // raised.)
#endif
    case SIGABRT: std::abort();
    default: ::raise(signal); break;
    }
    ::_exit(99);
}

// The child's start: no core file, and the crash signals at their default,
// so that a sanitizer's own handlers do not stand in for the default.
void quietChild() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    for (const int signal : crashSignals) std::signal(signal, SIG_DFL);
    std::signal(SIGQUIT, SIG_DFL);
}

// The terminal opened on the pty and taken over in the child; the cursor
// report it asks for is typed before the fork. Exits 90 when it cannot.
std::unique_ptr<Terminal> takeOverInChild(const Pty& pty) {
    std::string reason;
    auto terminal = Terminal::openDescriptor(pty.slave, reason);
    if (!terminal) ::_exit(90);
    terminal->takeOver();
    return terminal;
}

void typeCursorReport(const Pty& pty) {
    // In the pty's own (canonical, echoing) settings; the echo is read away.
    ASSERT_EQ(::write(pty.master, "\x1b[1;1R", 6), 6);
    std::string echo;
    for (int i = 0; i < 5000; ++i) {
        echo += pty.output();
        if (echo.find('R') != std::string::npos) return;
        ::poll(nullptr, 0, 1);
    }
    FAIL() << "the typed report did not arrive";
}

int waitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Forks a child with core dumps off and the crash signals at their defaults
// that runs `body` and exits 99 if the body returns.
template <class Body>
pid_t inChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        quietChild();
        body();
        ::_exit(99);
    }
    return child;
}

// The settings found before the take-over are back, and the last thing sent
// to the terminal is the reset sequence of the last-resort restore: the fixed
// one before anything was presented, else the hand-back at the cursor last
// presented.
void expectGivenBack(const Pty& pty, const termios& before, std::string_view reset = lastResortReset) {
    EXPECT_TRUE(sameSettings(before, pty.settings()));
    const std::string sent = pty.output();
    EXPECT_TRUE(endsWith(sent, reset)) << sent;
}

class LastResortTest : public ::testing::Test {
protected:
    void SetUp() override { AUTOCOR_SKIP_WITHOUT_PTY(); }
    void TearDown() override {
        disarmLastResortRestore();
        clearRequests();
    }
};

TEST_F(LastResortTest, EveryCrashGivesTheTerminalBackAndDiesByItsSignal) {
    for (const int signal : crashSignals) {
        SCOPED_TRACE(::strsignal(signal));
        Pty pty;
        const termios before = pty.settings();
        typeCursorReport(pty);
        const pid_t child = inChild([&] {
            auto terminal = takeOverInChild(pty);
            crash(signal);
        });
        ASSERT_GE(child, 0);
        const int status = waitFor(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(sameSettings(before, pty.settings()));
        const std::string sent = pty.output();
        EXPECT_NE(sent.find("\x1b[?25l"), std::string::npos) << "the take-over hid the cursor";
        EXPECT_TRUE(endsWith(sent, lastResortReset)) << sent;
    }
}

TEST_F(LastResortTest, SigquitFromOutsideWhileWaitingForAKey) {
    Pty pty;
    const termios before = pty.settings();
    typeCursorReport(pty);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = inChild([&] {
        auto terminal = takeOverInChild(pty);
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
        for (;;) terminal->nextKey();
    });
    ASSERT_GE(child, 0);
    char mark = 0;
    ASSERT_EQ(::read(ready[0], &mark, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_FALSE(sameSettings(before, pty.settings())) << "taken over";
    ASSERT_EQ(::kill(child, SIGQUIT), 0);
    const int status = waitFor(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGQUIT);
    expectGivenBack(pty, before);
}

TEST_F(LastResortTest, APreviousHandlerStillRunsAfterTheRestore) {
    Pty pty;
    const termios before = pty.settings();
    typeCursorReport(pty);
    const pid_t child = inChild([&] {
        // The handler sees the real fault: its address, not a raised signal.
        static void* none = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        struct sigaction previous {};
        previous.sa_sigaction = [](int, siginfo_t* info, void*) {
            // qemu-ppc64le (7.2) reports the fault as SEGV_MAPERR.
            const bool accessFault = info->si_code == SEGV_ACCERR || (underEmulator && info->si_code == SEGV_MAPERR);
            ::_exit(accessFault && info->si_addr == none ? 42 : 43);
        };
        previous.sa_flags = SA_SIGINFO;
        sigemptyset(&previous.sa_mask);
        ::sigaction(SIGSEGV, &previous, nullptr);
        auto terminal = takeOverInChild(pty);
        (void)*static_cast<volatile char*>(none);
    });
    ASSERT_GE(child, 0);
    const int status = waitFor(child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 42);
    expectGivenBack(pty, before);
}

TEST_F(LastResortTest, ASignalSentToAPreviousHandlerIsRaisedForIt) {
    Pty pty;
    const termios before = pty.settings();
    typeCursorReport(pty);
    const pid_t child = inChild([&] {
        struct sigaction previous {};
        previous.sa_sigaction = [](int, siginfo_t* info, void*) { ::_exit(info->si_code == SI_TKILL ? 44 : 45); };
        previous.sa_flags = SA_SIGINFO;
        sigemptyset(&previous.sa_mask);
        ::sigaction(SIGSEGV, &previous, nullptr);
        auto terminal = takeOverInChild(pty);
        ::raise(SIGSEGV);
    });
    ASSERT_GE(child, 0);
    const int status = waitFor(child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 44);
    expectGivenBack(pty, before);
}

TEST_F(LastResortTest, AfterTheHandBackACrashIsLeftToItsDefault) {
    Pty pty;
    const termios before = pty.settings();
    typeCursorReport(pty);
    const pid_t child = inChild([&] {
        auto terminal = takeOverInChild(pty);
        testing::TestGrid grid;
        terminal->handBack(grid.frame());
        crash(SIGABRT);
    });
    ASSERT_GE(child, 0);
    const int status = waitFor(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_TRUE(sameSettings(before, pty.settings()));
    const std::string sent = pty.output();
    EXPECT_TRUE(endsWith(sent, "\x1b[0m\x1b[r\x1b[1;1H\x1b[?25h")) << "only the hand-back's own reset: " << sent;
}

TEST_F(LastResortTest, AStopAndContinueArmsTheRestoreAgain) {
    Pty pty;
    const termios before = pty.settings();
    typeCursorReport(pty);
    const pid_t child = inChild([&] {
        auto terminal = takeOverInChild(pty);
        static testing::TestGrid grid;   // repainted whole after the continue
        note(Request::stop);
        terminal->present(grid.frame());   // given back, stopped (unless the group is orphaned), taken again
        crash(SIGABRT);
    });
    ASSERT_GE(child, 0);
    int status = 0;
    for (;;) {
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        if (!WIFSTOPPED(status)) break;
        EXPECT_TRUE(sameSettings(before, pty.settings())) << "given back while stopped";
        ::kill(child, SIGCONT);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    expectGivenBack(pty, before, "\x1b[0m\x1b[r\x1b[1;1H\x1b[?25h");
}

TEST_F(LastResortTest, TheCoreDumpingSignalsGiveTheTerminalBackAtTheCursorPresentedAndOnToAFreshLine) {
    // A trap from the processor, the other core-dumping signals sent; the
    // cursor last presented after "? 12", then at the start of an empty row.
    // The settings are given back before the bytes are written, so the LF
    // meets the terminal's own output settings (LF as CR LF).
    struct Case {
        int signal;
        int column;
        std::string_view reset;
    };
    const Case cases[] = {
        {SIGTRAP, 4, "\x1b[0m\x1b[r\x1b[2;5H\r\r\n\x1b[?25h"},
        {SIGSYS, 4, "\x1b[0m\x1b[r\x1b[2;5H\r\r\n\x1b[?25h"},
        {SIGXCPU, 0, "\x1b[0m\x1b[r\x1b[3;1H\x1b[?25h"},
        {SIGQUIT, 0, "\x1b[0m\x1b[r\x1b[3;1H\x1b[?25h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::strsignal(c.signal));
        Pty pty;
        const termios before = pty.settings();
        typeCursorReport(pty);
        const pid_t child = inChild([&] {
            std::signal(c.signal, SIG_DFL);
            auto terminal = takeOverInChild(pty);
            static testing::TestGrid grid;
            grid.at(1, 0).character = '?';
            grid.at(1, 2).character = '1';
            grid.at(1, 3).character = '2';
            terminal->present(grid.frame(c.column == 0 ? 2 : 1, c.column, false));
            crash(c.signal);
        });
        ASSERT_GE(child, 0);
        const int status = waitFor(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        expectGivenBack(pty, before, c.reset);
    }
}

TEST_F(LastResortTest, TheHandlersAreThereOnlyWhileTakenOverAndAnIgnoredQuitStaysIgnored) {
    struct sigaction quitBefore {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGQUIT, &ignore, &quitBefore), 0);
    struct sigaction segvBefore {};
    ::sigaction(SIGSEGV, nullptr, &segvBefore);

    Pty pty;
    typeCursorReport(pty);
    std::string reason;
    auto terminal = Terminal::openDescriptor(pty.slave, reason);
    ASSERT_NE(terminal, nullptr) << reason;
    terminal->takeOver();
    struct sigaction now {};
    ::sigaction(SIGSEGV, nullptr, &now);
    EXPECT_NE(now.sa_handler, segvBefore.sa_handler) << "taken over for the restore";
    ::sigaction(SIGQUIT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << "an ignored SIGQUIT stays ignored";

    terminal->handBack(testing::TestGrid().frame());
    ::sigaction(SIGSEGV, nullptr, &now);
    EXPECT_EQ(now.sa_handler, segvBefore.sa_handler) << "the previous disposition back";
    ::sigaction(SIGQUIT, &quitBefore, nullptr);
}

}  // namespace
}  // namespace autocor::host
