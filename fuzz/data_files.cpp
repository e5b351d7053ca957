// Reading numbers from a data file, field by field.
//
// The first input byte chooses how the file system cuts its reads (any count
// from 1 byte up, as a pipe might), the rest is the content of "autocor.dat".
// Properties checked:
//   - each value readNumber gives is what parseNumber gives for the field that
//     a plain reading of the whole text (no blocks) cuts at that place;
//   - error 62 comes exactly when only blanks remain before the end of data,
//     and every later call gives it again;
//   - no block is asked for after the end of the file, and every block asked
//     is 128 bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/file_system.h"
#include "runtime/array_storage.h"
#include "runtime/errors.h"
#include "textio/data_files.h"
#include "textio/number_text.h"

namespace {

using namespace autocor;

// One file in memory, read in pieces of at most `piece` bytes.
class MemoryFileSystem final : public host::FileSystem {
public:
    MemoryFileSystem(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    host::OpenResult openFile(const host::FileName& name, host::Access) override {
        FUZZ_CHECK(name.name == "AUTOCOR.DAT");
        return {{}, 3};
    }
    host::OpenResult createFile(const host::FileName&, host::Access) override { std::abort(); }
    host::OpenResult openDevice(host::Device, host::Access) override { std::abort(); }
    host::SystemStatus seekToEnd(host::FileHandle) override { std::abort(); }
    host::TransferResult read(host::FileHandle handle, std::span<char> into) override {
        FUZZ_CHECK(handle == 3);
        FUZZ_CHECK(into.size() == 128);
        FUZZ_CHECK(!ended_);   // never a read past the end of the file
        const std::size_t count = std::min({into.size(), piece_, bytes_.size() - position_});
        std::memcpy(into.data(), bytes_.data() + position_, count);
        position_ += count;
        if (count < into.size()) ended_ = true;
        return {{}, count};
    }
    host::TransferResult write(host::FileHandle, std::span<const char>) override { std::abort(); }
    host::SystemStatus close(host::FileHandle) override { return {}; }
    host::WaitOutcome waitUntilReady(host::FileHandle, host::Access, int) override { return {true, false}; }

private:
    std::string_view bytes_;
    std::size_t piece_;
    std::size_t position_ = 0;
    bool ended_ = false;
};

// The fields of a text read as a whole: the plain reading the blocks must agree with.
struct PlainReader {
    std::string_view data;   // up to the first byte 26 (or the end)
    std::size_t at = 0;

    bool atEnd() const { return at >= data.size(); }
    char next() const { return data[at]; }

    void separator() {
        while (!atEnd() && (next() == ' ' || next() == '\t')) ++at;
        if (atEnd()) return;
        if (next() == '\r') {
            ++at;
            while (!atEnd() && next() == '\n') ++at;
        } else if (next() == '\n') {
            ++at;
            if (!atEnd() && (next() == '\r' || next() == '\n')) {
                ++at;
                while (!atEnd() && next() == '\n') ++at;
            }
        } else if (next() == ',') {
            ++at;
        }
    }

    // False when only blanks remain.
    bool field(std::string& text) {
        text.clear();
        while (!atEnd() && next() == ' ') ++at;
        if (atEnd()) return false;
        while (text.size() < 255 && !atEnd()) {
            const char c = next();
            if (c == ',') {
                ++at;
                break;
            }
            if (c == ' ' || c == '\r' || c == '\n') {
                separator();
                break;
            }
            text += c;
            ++at;
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] == 0 ? 128 : data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    MemoryFileSystem fileSystem(bytes, piece);
    ArrayPool pool;
    DataFiles files(fileSystem, pool);
    files.openDataFile("I", 1, "autocor.dat", 128);

    // A short piece ends the file, as a short block does.
    std::string_view visible = bytes.substr(0, std::min(bytes.size(), piece < 128 ? piece : bytes.size()));
    visible = visible.substr(0, visible.find('\x1a'));
    PlainReader plain{visible};
    std::string text;
    for (;;) {
        const bool more = plain.field(text);
        try {
            const long double value = files.readNumber(1);
            FUZZ_CHECK(more);
            const long double expected = parseNumber(text).value;
            FUZZ_CHECK(std::memcmp(&value, &expected, 10) == 0);
        } catch (const RunFailure& failure) {
            FUZZ_CHECK(!more);
            FUZZ_CHECK(failure.code == code::inputPastEnd);
            break;
        }
    }
    for (int again = 0; again < 2; ++again) {
        try {
            files.readNumber(1);
            FUZZ_CHECK(!"a value after the end of data");
        } catch (const RunFailure& failure) {
            FUZZ_CHECK(failure.code == code::inputPastEnd);
        }
    }
    files.closeAllFiles();
    return 0;
}
