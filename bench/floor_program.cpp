// The floor of a whole run, as a process to set the program's batch run
// beside: what any program that gives the same files must do at the least.
// It reads "autocor.dat" whole, parses the fields with std::from_chars,
// writes the running sums as "S=" lines with std::to_chars in one buffered
// write to standard output, and writes the lines of the lags 0 to n / 4 to
// "autograf.dat" with one write each, so that each line is in the file when
// its write returns, as the program's are. It computes no lag: the number of
// each line is the sample of that index, a text of about the coefficient's
// length. No rounding rules, no checks beyond what a read needs.
//
//     floor_program COUNT   in a directory holding autocor.dat
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

bool writeAll(int file, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file, bytes, size);
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 0;
    if (count < 2 || count > 16382) {
        std::fprintf(stderr, "usage: floor_program COUNT (2 to 16382)\n");
        return 2;
    }
    const int input = ::open("autocor.dat", O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (input < 0 || ::fstat(input, &status) != 0) return 1;
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t part = ::read(input, text.data() + got, text.size() - got);
        if (part <= 0) break;
        got += static_cast<std::size_t>(part);
    }
    ::close(input);
    text.resize(got);

    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(count));
    std::string sums;
    sums.reserve(static_cast<std::size_t>(count) * 24);
    float sum = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (samples.size() < static_cast<std::size_t>(count)) {
        while (p < end && isSeparator(*p)) ++p;
        if (p == end) return 1;
        float value = 0;
        const std::from_chars_result parsed = std::from_chars(p, end, value);
        if (parsed.ec != std::errc{}) return 1;
        p = parsed.ptr;
        samples.push_back(value);
        sum += value;
        char line[32] = "S= ";
        char* const last = std::to_chars(line + 3, line + sizeof line - 2, sum).ptr;
        last[0] = ' ';
        last[1] = '\n';
        sums.append(line, static_cast<std::size_t>(last + 2 - line));
    }
    if (!writeAll(STDOUT_FILENO, sums.data(), sums.size())) return 1;   // one buffered write

    const int output = ::open("autograf.dat", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output < 0) return 1;
    for (long lag = 0; lag <= count / 4; ++lag) {
        char line[64];
        char* q = line;
        *q++ = ' ';
        q = std::to_chars(q, line + 16, lag).ptr;
        while (q < line + 14) *q++ = ' ';
        *q++ = ' ';
        q = std::to_chars(q, line + sizeof line - 3, samples[static_cast<std::size_t>(lag)]).ptr;
        std::memcpy(q, " \r\n", 3);
        if (!writeAll(output, line, static_cast<std::size_t>(q + 3 - line))) return 1;   // one write a line
    }
    return ::close(output) == 0 ? 0 : 1;
}
