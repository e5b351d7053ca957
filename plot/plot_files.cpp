#include "plot/plot_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "host/files/descriptor_names.h"
#include "host/files/output_stream.h"
#include "host/files/whole_write.h"
#include "host/process/interrupted.h"
#include "host/process/signals.h"
#include "plot/child_process.h"
#include "plot/plot_refusal.h"
#include "plot/title_text.h"

namespace autocor::plot {

namespace {

// As many links as the kernel follows in one name before ELOOP.
constexpr int longestLinkChain = 40;

std::string causeOf(int error) { return std::strerror(error); }

[[noreturn]] void refuseFile(const std::string& name, int error) {
    refuse(shownInMessage(name) + ": " + causeOf(error));
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The target of the link `path`, taken from the link's directory when it is
// relative; none (errno set) when it cannot be read.
std::optional<std::string> linkTarget(const std::string& path) {
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = host::uninterrupted([&] { return ::readlink(path.c_str(), target.data(), target.size()); });
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) == target.size()) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    std::string link(target.data(), static_cast<std::size_t>(length));
    if (link.front() == '/' || path.find('/') == std::string::npos) return link;
    return directoryOf(path) + "/" + link;
}

// A write policy for a whole file or stream: a try that would wait waits,
// an interrupted one looks at the request to end first.
constexpr host::WritePolicy filePolicy{true, &host::checkTermination};
constexpr host::WritePolicy streamPolicy{false, &host::checkTermination};

// Writes all of `bytes` to `descriptor`: 0, or the errno that ended it.
int writeAll(int descriptor, std::string_view bytes) {
    const host::WholeWrite done = host::writeUntilDone(
        bytes, filePolicy,
        [descriptor](std::span<const char> rest) {
            const ssize_t count = ::write(descriptor, rest.data(), rest.size());
            return host::writeTry(count, count < 0 ? errno : 0);
        },
        [descriptor] { awaitDescriptor(descriptor, true); });
    if (done.end == host::WriteEnd::done) return 0;
    return done.status.hostError != 0 ? done.status.hostError : ENOSPC;
}

}  // namespace

ImageFile::ImageFile(std::string name) : name_(std::move(name)) {
    if (const std::optional<int> descriptor = host::descriptorOfName(name_)) {
        descriptor_ = *descriptor;
        ownDescriptor_ = false;
        return;
    }
    // Where the links lead: a file that exists and is no link, or a name
    // that is not there yet.
    std::string path = name_;
    struct stat status {};
    bool exists = false;
    bool dangling = false;
    for (int links = 0;; ++links) {
        if (host::uninterrupted([&] { return ::lstat(path.c_str(), &status); }) != 0) {
            if (errno != ENOENT) refuseFile(name_, errno);
            dangling = links > 0;
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            break;
        }
        if (links == longestLinkChain) refuseFile(name_, ELOOP);
        const std::optional<std::string> target = linkTarget(path);
        if (!target) refuseFile(name_, errno);
        path = *target;
    }
    target_ = path;
    if (exists && S_ISDIR(status.st_mode)) refuseFile(name_, EISDIR);
    if (exists && !S_ISREG(status.st_mode)) return;   // a device, a FIFO: written into at the end
    if (exists) {
        // A file that cannot be written is left as it is, even where its
        // directory would take a new one.
        const int probe = host::uninterrupted(
            [&] { return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
        if (probe < 0) refuseFile(name_, errno);
        ::close(probe);
        mode_ = status.st_mode & 07777;
        owner_ = status.st_uid;
        group_ = status.st_gid;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode_ = 0666 & ~mask;
    }
    std::string temporary = directoryOf(path) + "/.autocor-plot.XXXXXX";
    descriptor_ = host::uninterrupted([&] { return ::mkostemp(temporary.data(), O_CLOEXEC); });
    if (descriptor_ < 0) {
        const int error = errno;
        if (dangling) {
            refuse(shownInMessage(name_) + ": the link's target " + shownInMessage(path) + " cannot be created: " +
                   causeOf(error));
        }
        refuseFile(name_, error);
    }
    temporary_ = std::move(temporary);
}

ImageFile::~ImageFile() {
    if (ownDescriptor_ && descriptor_ >= 0) ::close(descriptor_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ImageFile::write(std::string_view bytes) {
    if (descriptor_ < 0) {
        // A device or a FIFO, opened now (a FIFO waits here for its reader,
        // which a request to end interrupts).
        for (;;) {
            descriptor_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (descriptor_ >= 0) break;
            if (errno != EINTR) refuseFile(name_, errno);
            host::checkTermination();
        }
    }
    if (const int error = writeAll(descriptor_, bytes); error != 0) refuseFile(name_, error);
    if (temporary_.empty()) return;
    // The old file's owner where the system allows it (it does not for a
    // user who is not root, unless only the group changes to one of theirs),
    // then its mode, which a change of owner may clear.
    if (owner_ >= 0 && ::fchown(descriptor_, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(descriptor_, static_cast<uid_t>(-1), static_cast<gid_t>(group_));
    }
    if (::fchmod(descriptor_, static_cast<mode_t>(mode_)) != 0) refuseFile(name_, errno);
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0 && errno != EINTR) refuseFile(name_, errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) refuseFile(name_, errno);
    temporary_.clear();
}

TemporaryFile::TemporaryFile() {
    const char* directory = std::getenv("TMPDIR");
    const std::string where = directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
    std::string path = where + "/autocor-plot.XXXXXX";
    const int descriptor = host::uninterrupted([&] { return ::mkostemp(path.data(), O_CLOEXEC); });
    if (descriptor < 0) refuseFile(where, errno);
    ::close(descriptor);
    path_ = std::move(path);
}

TemporaryFile::~TemporaryFile() { ::unlink(path_.c_str()); }

InputFile::InputFile(std::string name) : name_(std::move(name)) {
    if (name_ == "-") {
        descriptor_ = STDIN_FILENO;
        return;
    }
    // Not blocking, so that a FIFO opens without its writer; every read
    // waits for the file first (readAll).
    descriptor_ = host::uninterrupted(
        [&] { return ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (descriptor_ < 0) refuseFile(name_, errno);
    struct stat status {};
    if (::fstat(descriptor_, &status) == 0 && S_ISDIR(status.st_mode)) refuseFile(name_, EISDIR);
}

InputFile::~InputFile() {
    if (descriptor_ > STDIN_FILENO) ::close(descriptor_);
}

std::string InputFile::readAll() {
    std::string bytes;
    char block[65536];
    for (;;) {
        awaitDescriptor(descriptor_, false);
        const ssize_t count = ::read(descriptor_, block, sizeof block);
        if (count > 0) {
            bytes.append(block, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return bytes;
        } else if (errno != EINTR && errno != EAGAIN) {
            refuseFile(name_ == "-" ? std::string("the standard input") : name_, errno);
        }
    }
}

void writeStandardOutput(std::string_view bytes) {
    host::DescriptorStream output(STDOUT_FILENO);
    const host::WholeWrite done = host::writeUntilDone(
        bytes, streamPolicy, [&](std::span<const char> rest) { return host::writeTry(output, rest); });
    if (done.end == host::WriteEnd::done) return;
    const int error = done.status.hostError != 0 ? done.status.hostError : ENOSPC;
    if (error == EPIPE) throw PlotRefusal{brokenPipeStatus, {}};
    refuse("standard output: " + causeOf(error));
}

int showText(std::string_view text) {
    host::DescriptorStream output(STDOUT_FILENO);
    const host::WholeWrite done = host::writeUntilDone(
        text, streamPolicy, [&](std::span<const char> rest) { return host::writeTry(output, rest); });
    if (done.end == host::WriteEnd::done) return 0;
    const int error = done.status.hostError != 0 ? done.status.hostError : ENOSPC;
    host::DescriptorStream errors(STDERR_FILENO);
    host::writeWhole(errors, "autocor-plot: write error: " + causeOf(error) + "\n");
    return failureStatus;
}

}  // namespace autocor::plot
