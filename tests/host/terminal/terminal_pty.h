// A pseudo-terminal for the tests of the terminal layer: the slave side is
// the program's terminal, the master side the keyboard and the screen. Where
// the machine has none (a package build's chroot without /dev/pts), the
// tests that need one skip with the reason (AUTOCOR_SKIP_WITHOUT_PTY).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace autocor::host {

// Why this machine gives no pseudo-terminal, or empty when it gives one: no
// pseudo-terminal file system at /dev/pts (ENODEV) or no /dev/ptmx (ENOENT).
// Tried once, at the first test that asks; any other failure is left to
// Pty's constructor, as the fault it is.
inline const std::string& ptyUnavailable() {
    static const std::string reason = [] {
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
            ::close(master);
            ::close(slave);
            return std::string();
        }
        if (errno != ENODEV && errno != ENOENT) return std::string();
        return std::string("no pseudo-terminal on this machine (openpty: ") + std::strerror(errno) +
               "; is /dev/pts mounted?)";
    }();
    return reason;
}

// Skips the test, from its body or its fixture's SetUp, where no
// pseudo-terminal can be opened.
#define AUTOCOR_SKIP_WITHOUT_PTY()                                                                         \
    do {                                                                                                   \
        if (!::autocor::host::ptyUnavailable().empty()) GTEST_SKIP() << ::autocor::host::ptyUnavailable(); \
    } while (false)

class Pty {
public:
    explicit Pty(int columns = 80, int rows = 25) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    termios settings() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }

    // Bytes typed at the keyboard.
    void type(std::string_view bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Everything the terminal has been sent so far.
    std::string output() const {
        std::string text;
        char buffer[4096];
        for (;;) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 0) <= 0) break;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    // Waits until the slave side has `count` bytes of input to read (typed
    // bytes pass the line discipline asynchronously). Only in non-canonical
    // mode, where every byte is counted as it arrives.
    void awaitInput(int count) const {
        int waiting = 0;
        for (int i = 0; i < 5000; ++i) {
            ::ioctl(slave, FIONREAD, &waiting);
            if (waiting >= count) return;
            ::poll(nullptr, 0, 1);
        }
        FAIL() << "typed bytes did not arrive: " << waiting << " of " << count
               << " (a byte taken by the line discipline, as a signal character?)";
    }

    // Types `bytes` and waits until they have passed the line discipline: in
    // the terminal's own (canonical, echoing) settings the echo of the last
    // byte shows it, the echo itself is thrown away.
    void typeAhead(std::string_view bytes) const {
        type(bytes);
        if ((settings().c_lflag & ICANON) == 0) {
            awaitInput(static_cast<int>(bytes.size()));
            return;
        }
        std::string echo;
        for (int i = 0; i < 5000 && echo.find(bytes.back()) == std::string::npos; ++i) {
            echo += output();
            ::poll(nullptr, 0, 1);
        }
        ASSERT_NE(echo.find(bytes.back()), std::string::npos) << "no echo of the typed bytes";
    }

    int master = -1;
    int slave = -1;
};

// The settings that matter for giving the terminal back.
inline bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace autocor::host
