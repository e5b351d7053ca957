// Reading numbers from a data file, field by field.
//
// The first input byte chooses the kind of file and how it cuts its reads,
// the rest is the content of "autocor.dat":
//   - below 128: a regular file whose reads bring at most that many bytes (0:
//     128), as a network or FUSE file system may give them: it is read on
//     until the block is full or a read brings nothing;
//   - 128 and above: a file that is not a regular file (a pipe, a FIFO),
//     whose reads bring pieces of random sizes from 1 to 128 bytes (the low
//     7 bits seed them), as a writer that writes little at a time gives them.
// Properties checked:
//   - each value readNumber gives is what parseNumber gives for the field that
//     a plain reading of the whole text (no blocks) cuts at that place, for
//     either kind;
//   - error 62 comes exactly when only blanks remain before the end of data,
//     and every later call gives it again;
//   - no read is made after the end of the file (a read that brings
//     nothing); each read asks for 1 to 128 bytes, what the block still
//     lacks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/files/file_system.h"
#include "runtime/array_storage.h"
#include "runtime/errors.h"
#include "data_files/data_files.h"
#include "number_text/number_text.h"

namespace {

using namespace autocor;

// One file in memory: a regular file read in pieces of at most `piece`
// bytes, or (`pipe`) a file that is not one, read in pieces of random sizes.
class MemoryFileSystem final : public host::FileSystem {
public:
    MemoryFileSystem(std::string_view bytes, std::size_t piece, bool pipe, std::uint32_t seed)
        : bytes_(bytes), piece_(piece), pipe_(pipe), state_(seed * 2654435761u + 1u) {}
    host::OpenResult openFile(const host::FileName& name, host::Access) override {
        FUZZ_CHECK(name.name == "AUTOCOR.DAT");
        return {{}, 3, pipe_};
    }
    host::OpenResult createFile(const host::FileName&, host::Access) override { std::abort(); }
    host::OpenResult openDevice(host::Device, host::Access) override { std::abort(); }
    host::SystemStatus seekToEnd(host::FileHandle) override { std::abort(); }
    host::SystemStatus seekToStart(host::FileHandle) override { std::abort(); }
    host::TransferResult read(host::FileHandle handle, std::span<char> into) override {
        FUZZ_CHECK(handle == 3);
        FUZZ_CHECK(!into.empty() && into.size() <= 128);
        FUZZ_CHECK(!ended_);   // never a read past the end of the file
        lastReadStart = position_;
        const std::size_t count = std::min({into.size(), pipe_ ? nextPiece() : piece_, bytes_.size() - position_});
        std::memcpy(into.data(), bytes_.data() + position_, count);
        position_ += count;
        if (count == 0) ended_ = true;
        return {{}, count};
    }
    host::TransferResult write(host::FileHandle, std::span<const char>) override { std::abort(); }
    host::SystemStatus close(host::FileHandle) override { return {}; }
    host::WaitOutcome waitUntilReady(host::FileHandle handle, host::Access, int) override {
        FUZZ_CHECK(pipe_ && handle == 3);
        return {true, false};
    }

    host::LockResult lockFile(host::FileHandle) override { std::abort(); }
    host::SystemStatus truncateFile(host::FileHandle, std::uint64_t) override { std::abort(); }
    std::optional<host::FileIdentity> identityOf(host::FileHandle) override { std::abort(); }
    host::WaitOutcome waitForLock(host::FileHandle, int) override { std::abort(); }

    std::size_t lastReadStart = 0;  // where the last read began

private:
    std::size_t nextPiece() noexcept {   // xorshift32: 1..128
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ % 128 + 1;
    }

    std::string_view bytes_;
    std::size_t piece_;
    bool pipe_;
    std::uint32_t state_;
    std::size_t position_ = 0;
    bool ended_ = false;
};

// The fields of a text read as a whole: the plain reading the blocks must agree with.
struct PlainReader {
    std::string_view data;   // up to the first byte 26 (or the end)
    std::size_t at = 0;
    std::size_t decidedAt = 0;  // the byte that ended the last field (data.size(): the end)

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
        decidedAt = data.size();
        while (text.size() < 255 && !atEnd()) {
            const char c = next();
            if (c == ',') {
                decidedAt = at;
                ++at;
                break;
            }
            if (c == ' ' || c == '\r' || c == '\n') {
                decidedAt = at;
                separator();
                break;
            }
            text += c;
            ++at;
            if (text.size() == 255) decidedAt = at - 1;
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool pipe = data[0] >= 128;
    const std::size_t piece = pipe ? 128 : data[0] == 0 ? 128 : data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    MemoryFileSystem fileSystem(bytes, piece, pipe, data[0] & 0x7fu);
    ArrayPool pool;
    DataFiles files(fileSystem, pool);
    files.openDataFile("I", 1, "autocor.dat", 128);

    // Either kind gives all its bytes, up to a byte 26.
    const std::string_view visible = bytes.substr(0, bytes.find('\x1a'));
    PlainReader plain{visible};
    std::string text;
    for (;;) {
        const bool more = plain.field(text);
        try {
            const soft::Extended value = files.readNumber(1);
            FUZZ_CHECK(more);
            FUZZ_CHECK(value == parseNumber(text).value);
            if (pipe) FUZZ_CHECK(fileSystem.lastReadStart <= plain.decidedAt);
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
