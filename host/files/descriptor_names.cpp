#include "host/files/descriptor_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace autocor::host {

namespace {

// As many links as the kernel follows in one name before ELOOP.
constexpr int longestLinkChain = 40;

std::optional<int> wellKnownName(std::string_view path) noexcept {
    if (path == "/dev/stdin") return STDIN_FILENO;
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    return std::nullopt;
}

// A descriptor's number as the descriptor directory spells it: decimal
// digits, no sign, no leading 0 (the kernel finds no "01"), at most 9 digits.
std::optional<int> descriptorNumber(std::string_view text) noexcept {
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// Whether `directory` leads to /proc/PID/fd of this process (/dev/fd and
// /proc/self/fd are links to it).
bool isOwnDescriptorDirectory(const std::string& directory) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(directory.c_str(), nullptr), &std::free);
    return resolved != nullptr && resolved.get() == "/proc/" + std::to_string(::getpid()) + "/fd";
}

// The target of the symbolic link `path`; none when it is no link or
// cannot be looked at.
std::optional<std::string> linkTarget(const std::string& path) {
    struct stat info {};
    int looked = 0;
    do {
        looked = ::lstat(path.c_str(), &info);
    } while (looked != 0 && errno == EINTR);
    if (looked != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
    std::string target(PATH_MAX, '\0');
    ssize_t length = 0;
    do {
        length = ::readlink(path.c_str(), target.data(), target.size());
    } while (length < 0 && errno == EINTR);
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

}  // namespace

std::optional<int> descriptorOfName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string path(name);
    for (int links = 0; links <= longestLinkChain; ++links) {
        if (const std::optional<int> known = wellKnownName(path)) return known;
        const std::size_t slash = path.rfind('/');
        const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
        const std::string_view last = slash == std::string::npos ? std::string_view(path)
                                                                  : std::string_view(path).substr(slash + 1);
        const std::optional<int> number = descriptorNumber(last);
        if (number && isOwnDescriptorDirectory(directory)) return number;
        std::optional<std::string> target = linkTarget(path);
        if (!target) return std::nullopt;
        // A relative target is taken from the link's own directory.
        path = target->front() == '/' || slash == std::string::npos ? std::move(*target)
                                                                   : path.substr(0, slash + 1) + *target;
    }
    return std::nullopt;
}

}  // namespace autocor::host
