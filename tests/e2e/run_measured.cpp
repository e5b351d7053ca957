// Runs one program and records what it cost, once it has ended:
//
//     run_measured REPORT -- PROGRAM ARGS...
//
// REPORT gets, one "name value" a line, written when the program has ended:
//     rchar          bytes the program read through read(2) and its kin
//                    (/proc/PID/io, read while it is a zombie, before it is reaped)
//     syscr          its read calls
//     maxrss_kb      its peak resident set (wait4), which is at least the
//                    resident set of this launcher at the fork (see fork_rss_kb)
//     fork_rss_kb    this launcher's resident set just before the fork
//     status         "exit N" or "signal N"
// and then this launcher ends as the program did (same exit status, or the
// same signal), so a harness above it sees the program's own end.
//
// The program stays in this launcher's process group: the keyboard's
// signals reach both, and the launcher ignores them. SIGTERM and SIGHUP sent
// to the launcher are passed on to the program.
//
// The program runs with its address space laid out the same on every run
// (no randomisation): a sanitizer's runtime reads /proc/self/maps, whose
// length changes with the random layout (neighbouring mappings merge or
// not), and those reads are part of rchar. With one layout a run's reads
// other than its data are the same from run to run.
//
// It is a small C++ program rather than a script on purpose: the peak
// resident set of a process carries over through exec, so the process that
// forks must be small.
#include <fcntl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t childPid = 0;

extern "C" void passOn(int signal) {
    if (childPid > 0) ::kill(childPid, signal);
}

std::string readWhole(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    return text;
}

// The number after "name:" in a /proc text, or -1.
long long field(const std::string& text, const char* name) {
    const std::string key = std::string(name) + ":";
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') return std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
        at += key.size();
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: run_measured REPORT -- PROGRAM ARGS...\n");
        return 2;
    }
    const std::string report = argv[1];
    const long long forkRss = field(readWhole("/proc/self/status"), "VmRSS");

    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("run_measured: fork");
        return 2;
    }
    if (child == 0) {
        // Where the host refuses, the layout stays random and the run goes on.
        const int persona = ::personality(0xffffffff);
        if (persona != -1) ::personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE);
        ::execvp(argv[3], argv + 3);
        std::perror("run_measured: exec");
        ::_exit(127);
    }
    childPid = child;

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) ::sigaction(signal, &ignore, nullptr);
    struct sigaction forward {};
    forward.sa_handler = passOn;
    sigemptyset(&forward.sa_mask);
    forward.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP}) ::sigaction(signal, &forward, nullptr);

    // Wait for the end without reaping, so that /proc still has the counts.
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            std::perror("run_measured: waitid");
            return 2;
        }
    }
    const std::string io = readWhole("/proc/" + std::to_string(child) + "/io");

    int raw = 0;
    rusage usage {};
    while (::wait4(child, &raw, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("run_measured: wait4");
            return 2;
        }
    }
    childPid = 0;

    std::string status;
    if (WIFEXITED(raw)) {
        status = "exit " + std::to_string(WEXITSTATUS(raw));
    } else {
        status = "signal " + std::to_string(WTERMSIG(raw));
    }
    const std::string text = "rchar " + std::to_string(field(io, "rchar")) + "\n" +
                             "syscr " + std::to_string(field(io, "syscr")) + "\n" +
                             "maxrss_kb " + std::to_string(usage.ru_maxrss) + "\n" +
                             "fork_rss_kb " + std::to_string(forkRss) + "\n" +
                             "status " + status + "\n";
    const std::string temporary = report + ".tmp";
    if (FILE* out = std::fopen(temporary.c_str(), "w")) {
        std::fputs(text.c_str(), out);
        std::fclose(out);
        std::rename(temporary.c_str(), report.c_str());
    }

    if (WIFSIGNALED(raw)) {
        std::signal(WTERMSIG(raw), SIG_DFL);
        ::raise(WTERMSIG(raw));
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 1;
}
