#include "host/files/name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "host/files/errno_status.h"
#include "host/process/interrupted.h"

namespace autocor::host {

bool isDirectory(const std::string& path) noexcept {
    struct stat info {};
    return uninterrupted([&] { return ::stat(path.c_str(), &info); }) == 0 && S_ISDIR(info.st_mode);
}

std::string joined(const std::string& directory, std::string_view entry) {
    if (directory.empty()) return std::string(entry);
    std::string path = directory;
    if (path.back() != '/') path += '/';
    path += entry;
    return path;
}

namespace {

// Whether the directory entry is the upper-cased name once its letters a..z
// are taken as A..Z, byte by byte, whatever the locale: the rule by which the
// data-file layer upper-cases the name (upperCaseLetter in runtime/ascii.h),
// applied here to the names the directory holds. host/ is the lowest floor
// and includes no other folder, so the rule is written out again here.
bool sameUpperCased(std::string_view entry, std::string_view upperName) noexcept {
    if (entry.size() != upperName.size()) return false;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != upperName[i]) return false;
    }
    return true;
}

bool entryExists(const std::string& path) noexcept {
    struct stat info {};
    return uninterrupted([&] { return ::lstat(path.c_str(), &info); }) == 0;
}

// The entry of `directory` for the upper-cased component: the exact name,
// else the byte-wise smallest entry that matches it ignoring case. A
// directory that cannot be opened for listing for want of permission has no
// other match; any other failure to list it, of the open or of a read of the
// listing (too many open files, a device error), is the failure of the
// lookup, its errno taken as an open's. An interrupted call is made again.
struct EntrySearch {
    std::optional<std::string> entry;
    SystemStatus status;
};

// The next entry of the listing; null at its end, or at a failure with
// `error` set (readdir tells the two apart by errno alone).
const dirent* nextEntry(DIR* listing, int& error) noexcept {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry != nullptr || errno != EINTR) {
            error = entry == nullptr ? errno : 0;
            return entry;
        }
    }
}

EntrySearch findEntry(const std::string& directory, std::string_view upper) {
    const std::string exact = joined(directory, upper);
    if (entryExists(exact)) return {std::string(upper), {}};
    DIR* listing = uninterrupted([&] { return ::opendir(directory.empty() ? "." : directory.c_str()); });
    if (listing == nullptr) {
        if (errno == EACCES || errno == ENOENT || errno == ENOTDIR) return {};
        return {std::nullopt, statusOfErrno(errno, CallKind::open)};
    }
    EntrySearch search;
    int error = 0;
    while (const dirent* entry = nextEntry(listing, error)) {
        const std::string_view entryName = entry->d_name;
        if (sameUpperCased(entryName, upper) && (!search.entry || entryName < *search.entry)) {
            search.entry = std::string(entryName);
        }
    }
    ::closedir(listing);
    if (error != 0) return {std::nullopt, statusOfErrno(error, CallKind::open)};
    return search;
}

}  // namespace

NameLookup lookUpName(const std::string& baseDirectory, const FileName& name) {
    NameLookup lookup;
    const auto missing = [&lookup](std::uint16_t dosError) {
        lookup.status = SystemStatus{dosError, noDeviceError, false, false, ENOENT};
        return lookup;
    };
    // A NUL cannot pass to the host; such a name leads nowhere.
    if (name.name.find('\0') != std::string_view::npos || name.name.size() != name.spelling.size()) {
        return missing(dos::pathNotFound);
    }
    std::string directory = baseDirectory;
    std::size_t start = 0;
    if (!name.name.empty() && name.name.front() == '/') {
        directory.assign(1, '/');
        lookup.shown.assign(1, '/');
        start = 1;
    }
    for (;;) {
        const std::size_t slash = name.name.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::size_t end = last ? name.name.size() : slash;
        const std::string_view upper = name.name.substr(start, end - start);
        const std::string_view spelling = name.spelling.substr(start, end - start);
        if (!last && (upper.empty() || upper == "." || upper == "..")) {
            directory = joined(directory, upper.empty() ? std::string_view(".") : upper);
            lookup.shown = joined(lookup.shown, upper.empty() ? std::string_view(".") : upper);
            start = slash + 1;
            continue;
        }
        const EntrySearch search = upper.empty() ? EntrySearch{} : findEntry(directory, upper);
        if (search.status.failed()) {
            lookup.status = search.status;
            return lookup;
        }
        if (last) {
            lookup.found = search.entry.has_value();
            lookup.path = joined(directory, search.entry ? std::string_view(*search.entry) : spelling);
            lookup.shown = joined(lookup.shown, search.entry ? std::string_view(*search.entry) : spelling);
            if (lookup.path.empty()) return missing(dos::fileNotFound);
            return lookup;
        }
        if (!search.entry) return missing(dos::pathNotFound);
        directory = joined(directory, *search.entry);
        lookup.shown = joined(lookup.shown, *search.entry);
        if (!isDirectory(directory)) return missing(dos::pathNotFound);
        start = slash + 1;
    }
}

}  // namespace autocor::host
