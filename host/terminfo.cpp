/*
 * Finds the compiled description of a terminal by name and reads one string entry from it to tell
 * whether the cursor can be placed. The environment's values become an ordered directory list,
 * each directory is tried with two subdirectory spellings, and the bytes of each file found go to
 * a decoder that works in memory alone. Three answers run through the code: yes, no, and no usable
 * description, and only the last lets the search go on. No state is kept between calls, so a
 * repeated question reads the files again.
 */
#include "host/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace autocor::host {

namespace {

constexpr std::string_view systemDirectory = "/usr/share/terminfo";
constexpr std::string_view fixedDirectories[] = {"/etc/terminfo", "/lib/terminfo", systemDirectory};

// The compiled format: a header of six 16-bit little-endian numbers (magic,
// the sizes of the names, the booleans, the numbers, the string offsets and
// the string table), then these parts in that order, the numbers starting at
// an even offset.
constexpr int legacyMagic = 0432;     // 16-bit numbers
constexpr int extendedMagic = 01036;  // 32-bit numbers
constexpr std::size_t headerBytes = 12;
constexpr std::size_t cursorAddressIndex = 10;   // cup among the standard strings
// Larger than any description tic writes (32768 bytes at most).
constexpr std::size_t longestDescription = 65536;

// The cast to a signed 16-bit type matters: the bytes FF FF give -1, not 65535, which is how
// negative sizes and offsets are recognised. The caller makes sure that at + 1 lies inside the
// bytes.
int number16(std::span<const unsigned char> bytes, std::size_t at) noexcept {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

// The bytes of a regular file, at most `limit` of them; nullopt when it
// cannot be read. Opened without waiting, so that a FIFO in the way cannot
// hold the program up.
std::optional<std::vector<unsigned char>> readFile(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::vector<unsigned char>> bytes;
    // The check is made on the open descriptor, so it concerns the very file that is read,
    // whatever happens to the path meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.emplace(limit);
        std::size_t filled = 0;
        // A read may return fewer bytes than asked, so it is repeated until end of file or the
        // limit. A longer file is cut at the limit without an error.
        while (filled < limit) {
            const ssize_t n = ::read(fd, bytes->data() + filled, limit - filled);
            if (n > 0) {
                filled += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // A read error drops what was read so far, so a partial file never passes for a
                // whole one; end of file (n == 0) keeps it.
                if (n < 0) bytes.reset();
                break;
            }
        }
        if (bytes) bytes->resize(filled);
    }
    ::close(fd);
    return bytes;
}

// An empty name is refused too, because cursorAddressing takes term[0]. The two dots are refused
// anywhere in the name, so "a..b" fails as well.
bool safeName(std::string_view term) noexcept {
    return !term.empty() && term.find('/') == std::string_view::npos && term.find("..") == std::string_view::npos;
}

}  // namespace

TerminfoEnvironment terminfoEnvironment() noexcept {
    return TerminfoEnvironment{std::getenv("TERMINFO"), std::getenv("HOME"), std::getenv("TERMINFO_DIRS")};
}

std::vector<std::string> terminfoDirectories(const TerminfoEnvironment& environment) {
    std::vector<std::string> directories;
    if (environment.terminfo != nullptr && *environment.terminfo != '\0') directories.emplace_back(environment.terminfo);
    if (environment.home != nullptr && *environment.home != '\0') {
        directories.push_back(std::string(environment.home) + "/.terminfo");
    }
    if (environment.terminfoDirs != nullptr && *environment.terminfoDirs != '\0') {
        std::string_view list = environment.terminfoDirs;
        for (;;) {
            const std::size_t colon = list.find(':');
            // Without a further colon the count is npos and the entry is the rest of the list.
            // ":/a" gives the system directory, then /a; a trailing colon adds the system
            // directory at the end.
            const std::string_view entry = list.substr(0, colon);
            directories.emplace_back(entry.empty() ? systemDirectory : entry);
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    for (const std::string_view directory : fixedDirectories) directories.emplace_back(directory);
    return directories;
}

std::optional<bool> hasCursorAddress(std::span<const unsigned char> description) noexcept {
    if (description.size() < headerBytes) return std::nullopt;
    const int magic = number16(description, 0);
    if (magic != legacyMagic && magic != extendedMagic) return std::nullopt;
    const std::size_t numberBytes = magic == legacyMagic ? 2 : 4;
    int sizes[5];
    for (std::size_t i = 0; i < 5; ++i) {
        sizes[i] = number16(description, 2 + 2 * i);
        // Refused before the conversions to size_t below, where a negative size would become a
        // huge one.
        if (sizes[i] < 0) return std::nullopt;
    }
    const auto [nameBytes, booleans, numbers, strings, tableBytes] = sizes;
    // With 5 name bytes, 2 booleans and 3 legacy numbers: 12 + 5 + 2 = 19, padded to 20, plus 6
    // gives 26 as the start of the string offsets. The entry for cup is then at 26 + 2 * 10 = 46.
    std::size_t offsets = headerBytes + static_cast<std::size_t>(nameBytes) + static_cast<std::size_t>(booleans);
    offsets += offsets % 2;
    offsets += static_cast<std::size_t>(numbers) * numberBytes;
    const std::size_t table = offsets + 2 * static_cast<std::size_t>(strings);
    // This one comparison bounds the later reads: the offset entry and the string table both end
    // within the description.
    if (table + static_cast<std::size_t>(tableBytes) > description.size()) return std::nullopt;
    // A description may stop before cup's entry; it is still valid and simply lacks the
    // capability, hence false and not nullopt.
    if (static_cast<std::size_t>(strings) <= cursorAddressIndex) return false;
    // -1 absent, -2 cancelled.
    const int at = number16(description, offsets + 2 * cursorAddressIndex);
    if (at < 0) return false;
    // Past this check the text holds at least one byte, which the read of text[0] at the end
    // relies on.
    if (at >= tableBytes) return std::nullopt;
    const std::span<const unsigned char> text = description.subspan(table + static_cast<std::size_t>(at),
                                                                    static_cast<std::size_t>(tableBytes - at));
    bool ended = false;
    for (const unsigned char c : text) {
        if (c == 0) {
            ended = true;
            break;
        }
    }
    if (!ended) return std::nullopt;
    // A string that ends at once counts as no capability.
    return text[0] != 0;
}

CursorAddressing cursorAddressing(std::string_view term, const std::vector<std::string>& directories) {
    if (!safeName(term)) return CursorAddressing::unknown;
    static constexpr char hexDigits[] = "0123456789abcdef";
    // Unsigned, so that a byte above 127 gives hex digits within the table and not a negative
    // index. For "xterm" the subdirectories are "x" and "78".
    const auto first = static_cast<unsigned char>(term[0]);
    const std::string subdirectories[] = {std::string(1, term[0]),
                                          std::string{hexDigits[first >> 4], hexDigits[first & 15]}};
    for (const std::string& directory : directories) {
        for (const std::string& subdirectory : subdirectories) {
            const auto bytes = readFile(directory + "/" + subdirectory + "/" + std::string(term), longestDescription);
            if (!bytes) continue;
            // The first file that decodes settles the answer, even when it says absent; a later
            // directory is not asked for a better one.
            if (const std::optional<bool> cup = hasCursorAddress(*bytes)) {
                return *cup ? CursorAddressing::present : CursorAddressing::absent;
            }
        }
    }
    return CursorAddressing::unknown;
}

// "dumb" is settled without touching a file. An unknown terminal gives false, so only a
// description that lacks cup counts against it.
bool cannotPlaceCursor(std::string_view term, const std::vector<std::string>& directories) {
    if (term == "dumb") return true;
    return cursorAddressing(term, directories) == CursorAddressing::absent;
}

}  // namespace autocor::host
