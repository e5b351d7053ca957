/*
 * Starts a program with pipes on its standard streams, feeds it, collects its output and reaps it.
 * The constructor either sets up everything or leaves only an error number; after it the order is
 * feedAndClose for a fed child, readOutput to the end, then wait. Both transfers work on
 * non-blocking descriptors and wait in awaitDescriptor, where a request to end is thrown. A
 * descriptor of -1 is closed and a pid_ of -1 has nothing left to reap, so the destructor can
 * clean up after any of these steps.
 */
#include "plot/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/files/whole_write.h"
#include "host/process/poll.h"
#include "host/process/signals.h"

extern char** environ;

namespace autocor::plot {

namespace {

// A pipe whose end on this side (`ours`: 0 the read end, 1 the write end)
// does not block; both close at an exec.
bool makePipe(int (&ends)[2], int ours) noexcept {
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    // Only this side's end becomes non-blocking; the child's end keeps the blocking reads and
    // writes ordinary programs expect.
    const int flags = ::fcntl(ends[ours], F_GETFL);
    if (flags < 0 || ::fcntl(ends[ours], F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    return true;
}

void closeIfOpen(int& descriptor) noexcept {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

// The write policy of the feed: a try that would wait waits for room, an
// interrupted one looks at the request to end first.
constexpr host::WritePolicy feedPolicy{true, &host::checkTermination};

}  // namespace

// Draining before the check keeps an old wakeup from ending the next wait at once. A signal that
// is no request to end also returns from here, so callers must be ready to try again and not take
// the descriptor as ready.
void awaitDescriptor(int descriptor, bool writing) {
    host::Watch watch;
    watch.file = descriptor;
    watch.fileWrites = writing;
    const host::Woken woken = host::awaitAny(watch);
    if (woken.signal) host::drainWakeups();
    host::checkTermination();
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments, Input input) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if ((input == Input::fed && !makePipe(in, 1)) || !makePipe(out, 0)) {
        startError_ = errno;
        closeIfOpen(in[0]);
        closeIfOpen(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The duplicates on descriptors 0 and 1 lose close-on-exec, so they alone of the pipes survive
    // into the child.
    if (input == Input::fed) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across an exec, so these two need an explicit reset.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends must be closed here too: while this process held out[1], readOutput would
    // never see the end of the output.
    closeIfOpen(in[0]);
    closeIfOpen(out[1]);
    if (error != 0) {
        startError_ = error;
        closeIfOpen(in[1]);
        closeIfOpen(out[0]);
        return;
    }
    pid_ = pid;
    input_ = in[1];
    output_ = out[0];
}

ChildProcess::~ChildProcess() {
    closeInput();
    closeIfOpen(output_);
    if (pid_ > 0) {
        // Still running: this run ends before it does.
        ::kill(pid_, SIGKILL);
        int status = 0;
        // No termination check here, unlike wait(): an exception leaving a destructor would end
        // the process.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void ChildProcess::closeInput() noexcept { closeIfOpen(input_); }

int ChildProcess::feedAndClose(std::string_view bytes) {
    const int descriptor = input_;
    const host::WholeWrite done = host::writeUntilDone(
        bytes, feedPolicy,
        [descriptor](std::span<const char> rest) {
            const ssize_t count = ::write(descriptor, rest.data(), rest.size());
            return host::writeTry(count, count < 0 ? errno : 0);
        },
        [descriptor] { awaitDescriptor(descriptor, true); });
    closeInput();
    if (done.end == host::WriteEnd::done || done.status.hostError == EPIPE) return 0;
    // An unfinished write without an errno is reported as ENOSPC, so that 0 keeps meaning no
    // failure.
    return done.status.hostError != 0 ? done.status.hostError : ENOSPC;
}

// Appends to `into` without clearing it; bytes read before a failure stay there.
int ChildProcess::readOutput(std::string& into) {
    char block[65536];
    for (;;) {
        awaitDescriptor(output_, false);
        const ssize_t count = ::read(output_, block, sizeof block);
        if (count > 0) {
            into.append(block, static_cast<std::size_t>(count));
        } else if (count == 0) {
            closeIfOpen(output_);
            return 0;
        } else if (errno != EINTR && errno != EAGAIN) {
            return errno;
        }
    }
}

ChildEnd ChildProcess::wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            pid_ = -1;
            return {1, 0};
        }
        host::checkTermination();
    }
    // The child is reaped and its pid may be reused, so the destructor must not signal it.
    pid_ = -1;
    if (WIFSIGNALED(status)) return {0, WTERMSIG(status)};
    return {WEXITSTATUS(status), 0};
}

std::string commandPath(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    const std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t at = 0;;) {
        const std::size_t colon = directories.find(':', at);
        // With PATH "/usr/bin::/opt" the second pass has at = 9 and colon = 9: an empty entry,
        // tried as "./name".
        const std::string directory = directories.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        struct stat status {};
        // Directories can pass the X_OK test too, hence the check for a regular file.
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos) return {};
        at = colon + 1;
    }
}

std::string ownDirectory() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string self(path, static_cast<std::size_t>(length));
    const std::size_t slash = self.rfind('/');
    // "/usr/bin/tool" gives "/usr/bin"; a slash at 0 is kept, so "/tool" gives "/".
    return slash == std::string::npos ? std::string() : self.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace autocor::plot
