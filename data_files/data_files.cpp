#include "data_files/data_files.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/signals.h"
#include "runtime/ascii.h"
#include "runtime/errors.h"
#include "number_text/number_text.h"

namespace autocor {

struct DataFiles::FileRecord {
    std::int16_t fileNumber = 0;
    host::FileHandle handle = -1;
    Kind kind = Kind::disk;
    bool mayWait = false;                   // not a regular file
    Mode mode = Mode::input;
    std::uint16_t bufferSize = 0;
    std::uint16_t column = 0;               // bytes written since the last line end
    std::optional<FieldReader> reader;      // input and record mode
    bool rereadable = false;                // a regular file opened by name: counted, then read again
    std::size_t fieldsRead = 0;
    // An input that cannot be read again keeps its blocks until the first
    // field is read (countFields reads on); once counted, they are read from
    // memory, then from the file should the count have stopped short of its end.
    std::optional<std::vector<char>> kept;
    bool reachedEnd = false;                // a block read brought fewer bytes than asked
    std::vector<char> replay;
    std::size_t replayNext = 0;
    bool replaying = false;

    std::size_t recordBytes() const noexcept { return recordHeaderBytes + bufferSize; }
};

// The blocks of one open file, read through the system-call protocol.
class DataFiles::RecordBlocks final : public BlockReader {
public:
    RecordBlocks(DataFiles& files, FileRecord& file) : files_(files), file_(file) {}
    std::size_t readBlock(std::span<char> block) override { return files_.readBlock(file_, block); }

private:
    DataFiles& files_;
    FileRecord& file_;
};

namespace {

std::optional<DataFiles::Mode> modeOfLetter(char letter) noexcept {
    switch (upperCaseLetter(letter)) {
    case 'I': return DataFiles::Mode::input;
    case 'O': return DataFiles::Mode::output;
    case 'A': return DataFiles::Mode::append;
    case 'R': return DataFiles::Mode::record;
    case 'B': return DataFiles::Mode::binary;
    default: return std::nullopt;
    }
}

struct DevicePrefix {
    std::string_view prefix;
    host::Device device;
};
constexpr std::array<DevicePrefix, 8> devicePrefixes{{
    {"KYBD:", host::Device::keyboard}, {"SCRN:", host::Device::screen},  {"NULL:", host::Device::null},
    {"LPT1:", host::Device::printer1}, {"LPT2:", host::Device::printer2}, {"LPT3:", host::Device::printer3},
    {"COM1:", host::Device::serial1},  {"COM2:", host::Device::serial2},
}};

const host::Device* deviceOfName(std::string_view name) noexcept {
    for (const DevicePrefix& entry : devicePrefixes) {
        if (name.substr(0, entry.prefix.size()) == entry.prefix) return &entry.device;
    }
    return nullptr;
}

host::Access accessOfMode(DataFiles::Mode mode) noexcept {
    switch (mode) {
    case DataFiles::Mode::input: return host::Access::read;
    case DataFiles::Mode::output:
    case DataFiles::Mode::append: return host::Access::write;
    case DataFiles::Mode::record:
    case DataFiles::Mode::binary: return host::Access::readWrite;
    }
    return host::Access::read;
}

[[noreturn]] void raiseAt(ErrorCode code, Location at) { throw RunFailure{code, at, true}; }

constexpr std::string_view zoneBlanks = "              ";
static_assert(zoneBlanks.size() == DataFiles::zoneWidth);

}  // namespace

void DataFiles::raiseOnFailure(const host::SystemStatus& status) {
    if (!status.failed()) return;
    lastHostError_ = status.hostError;
    raiseError(systemErrorCode(status.dosError));
}

DataFiles::DataFiles(host::FileSystem& fileSystem, ArrayPool& pool, host::WaitNotice* notice)
    : fileSystem_(fileSystem), pool_(pool), notice_(notice) {}

DataFiles::~DataFiles() { closeAllFiles(); }

// The screen shown before a call that may wait; a termination asked for
// meanwhile is honoured before the wait begins.
void DataFiles::beforeWait() {
    if (notice_ != nullptr) notice_->beforeWait();
    host::checkTermination();
}

// A Break while a file is read ends the run as a normal end, as it would at
// the next line shown (the run shows one after each field it reads); while
// a file is only written it has no effect.
void DataFiles::honourBreak() {
    host::checkTermination();
    if (!host::take(host::Request::breakKey)) return;
    if (notice_ != nullptr) notice_->discardWaiting();
    stopRun();
}

// Before a block of a regular file, and before each write of one: the
// screen keeps its pace, the keys and requests are served.
void DataFiles::betweenSteps(host::Access access) {
    if (notice_ != nullptr) notice_->betweenSteps();
    if (access == host::Access::read) honourBreak();
    host::checkTermination();
}

// Waits until a file that is not a regular file can be read or written:
// one poll on the file, the signals and, while reading, the terminal's keys.
// Each wake-up serves the terminal (the keys, a stop and its continue); a
// termination ends the run, and while reading so does a Break.
void DataFiles::awaitFile(const FileRecord& file, host::Access access) {
    const bool reading = access == host::Access::read;
    for (;;) {
        beforeWait();
        if (reading) honourBreak();
        const int keys = reading && notice_ != nullptr ? notice_->keysDescriptor() : -1;
        const host::WaitOutcome outcome = fileSystem_.waitUntilReady(file.handle, access, keys);
        if (notice_ != nullptr) notice_->serveWait(outcome.keysTyped);
        host::checkTermination();
        if (reading) honourBreak();
        if (outcome.fileReady) return;
    }
}

// One system call under the protocol of the run: the device error cleared
// before it and raised after it (even when the call succeeded); an
// interrupted call made again once no termination is asked for and a stop
// asked meanwhile has been served. A failure is left to the caller, which
// may act on it before raising it.
template <class Call>
auto DataFiles::callSystem(Call call) {
    for (;;) {
        pendingDeviceError_ = host::noDeviceError;
        auto result = call();
        pendingDeviceError_ = result.status.deviceError;
        if (pendingDeviceError_ != host::noDeviceError) {
            lastHostError_ = result.status.hostError;
            raiseError(deviceErrorCode(static_cast<unsigned>(pendingDeviceError_)));
        }
        if (!result.status.interrupted) return result;
        host::checkTermination();
        if (notice_ != nullptr) {
            notice_->serveWait(false);
            host::checkTermination();
        }
    }
}

host::OpenResult DataFiles::openHandle(Mode mode, const host::Device* device, const host::FileName& name) {
    const host::Access access = accessOfMode(mode);
    // An open that succeeds while a device error is signalled still fails:
    // its handle is closed again before the error is raised.
    const auto call = [&](auto&& open) {
        return callSystem([&] {
            host::OpenResult result = open();
            if (result.handle >= 0 && result.status.deviceError != host::noDeviceError) {
                fileSystem_.close(result.handle);
                result.handle = -1;
            }
            return result;
        });
    };
    host::OpenResult opened;
    beforeWait();
    if (device != nullptr) {
        opened = call([&] { return fileSystem_.openDevice(*device, access); });
    } else if (mode == Mode::input) {
        opened = call([&] { return fileSystem_.openFile(name, access); });
    } else if (mode == Mode::output) {
        opened = call([&] { return fileSystem_.createFile(name, access); });
    } else {
        opened = call([&] { return fileSystem_.openFile(name, access); });
        if (opened.status.failed() && systemErrorCode(opened.status.dosError) == code::fileNotFound) {
            opened = call([&] { return fileSystem_.createFile(name, access); });
        }
    }
    raiseOnFailure(opened.status);
    return opened;
}

void DataFiles::openDataFile(std::string_view mode, std::int16_t fileNumber, std::string_view name,
                             std::int16_t recordLength) {
    openDataFile(mode, fileNumber, DataFileName{name}, recordLength);
}

void DataFiles::openDataFile(std::string_view mode, std::int16_t fileNumber, const DataFileName& name,
                             std::int16_t recordLength) {
    host::checkTermination();
    if (mode.empty()) raiseError(code::badFileMode);
    const std::optional<Mode> fileMode = modeOfLetter(mode.front());
    if (!fileMode) raiseError(code::badFileMode);

    using NameKind = DataFileName::Kind;
    const bool given = name.kind != NameKind::program;
    const std::string spelling(given ? name.text : name.text.substr(0, longestName));
    std::string upperName = spelling;
    if (!given) std::transform(upperName.begin(), upperName.end(), upperName.begin(), upperCaseLetter);
    if (upperName.empty()) raiseError(code::badFileName);

    static constexpr host::Device standardInput = host::Device::standardInput;
    const host::Device* device = name.kind == NameKind::standardInput ? &standardInput
                                 : given                              ? nullptr
                                                                      : deviceOfName(upperName);

    std::uint16_t bufferSize = 1;
    if (*fileMode == Mode::input) {
        bufferSize = inputBufferBytes;
    } else if (*fileMode == Mode::record) {
        if (recordLength < 1 || recordLength > longestRecord) raiseError(code::illegalArgument);
        bufferSize = static_cast<std::uint16_t>(recordLength);
    }

    for (const auto& open : openFiles_) {
        if (open->fileNumber == fileNumber) raiseError(code::fileAlreadyOpen);
    }

    // Room in the list first, so that nothing can fail between the open and the insertion.
    openFiles_.reserve(openFiles_.size() + 1);
    auto file = std::make_unique<FileRecord>();
    file->fileNumber = fileNumber;
    file->kind = device != nullptr ? Kind::device : Kind::disk;
    file->mode = *fileMode;
    file->bufferSize = bufferSize;
    if (!pool_.takeText(file->recordBytes())) raiseError(code::outOfTextSpace);

    try {
        const host::OpenResult opened =
            openHandle(*fileMode, device, host::FileName{upperName, spelling, given});
        file->handle = opened.handle;
        file->mayWait = opened.mayWait;
        file->rereadable = device == nullptr && !opened.mayWait;
        if (*fileMode == Mode::input && !file->rereadable) file->kept.emplace();
    } catch (...) {
        pool_.giveText(file->recordBytes());
        throw;
    }

    openFiles_.push_back(std::move(file));
    FileRecord& opened = *openFiles_.back();
    try {
        if (opened.mode == Mode::append) {
            const auto seek = [&] { return host::TransferResult{fileSystem_.seekToEnd(opened.handle), 0}; };
            raiseOnFailure(callSystem(seek).status);
        }
        if (opened.mode == Mode::input || opened.mode == Mode::record) opened.reader.emplace(bufferSize);
        if (opened.mode == Mode::input) {
            RecordBlocks blocks(*this, opened);
            opened.reader->readFirstBlock(blocks);
        }
    } catch (...) {
        closeRecord(opened);
        openFiles_.pop_back();
        throw;
    }
}

DataFiles::FileRecord& DataFiles::lookUp(std::int16_t fileNumber) {
    for (const auto& file : openFiles_) {
        if (file->fileNumber == fileNumber) return *file;
    }
    raiseError(code::badFileMode);
}

DataFiles::FileRecord& DataFiles::lookUpForWriting(std::int16_t fileNumber) {
    FileRecord& file = lookUp(fileNumber);
    if (file.mode == Mode::input || file.mode == Mode::binary) raiseError(code::badFileMode);
    return file;
}

// One block from the file. A regular file gives it in one read, a short
// count being its end. Any other file gives what its writer has written so
// far: its reads are gathered until the block is full or a read brings
// nothing, the end. A kept input keeps the bytes too.
std::size_t DataFiles::readFromHandle(FileRecord& file, std::span<char> block) {
    std::size_t count = 0;
    if (!file.mayWait) {
        betweenSteps(host::Access::read);
        const host::TransferResult result = callSystem([&] { return fileSystem_.read(file.handle, block); });
        raiseOnFailure(result.status);
        count = std::min(result.count, block.size());
    } else {
        while (count < block.size()) {
            awaitFile(file, host::Access::read);
            const std::span<char> rest = block.subspan(count);
            const host::TransferResult result = callSystem([&] { return fileSystem_.read(file.handle, rest); });
            raiseOnFailure(result.status);
            if (result.status.wouldWait) continue;
            if (result.count == 0) break;
            count += std::min(result.count, rest.size());
        }
    }
    if (count < block.size()) file.reachedEnd = true;
    if (file.kept) {
        if (file.kept->size() + count > wholeInputLimit) {
            wholeInputTooLong_ = true;
            raiseError(code::outOfMemory);
        }
        file.kept->insert(file.kept->end(), block.data(), block.data() + count);
    }
    return count;
}

// One block read; a short count is the end of the file. Kept blocks come
// from memory first.
std::size_t DataFiles::readBlock(FileRecord& file, std::span<char> block) {
    if (!file.replaying) return readFromHandle(file, block);
    const std::size_t count = std::min(block.size(), file.replay.size() - file.replayNext);
    std::copy_n(file.replay.begin() + static_cast<std::ptrdiff_t>(file.replayNext), count, block.begin());
    file.replayNext += count;
    if (file.replayNext < file.replay.size()) return count;
    file.replay = {};
    file.replayNext = 0;
    // Kept up to the end: every later block is empty, and the file is not
    // read again (a terminal would wait for more).
    if (file.reachedEnd) return count;
    file.replaying = false;
    if (count == block.size()) return count;
    return count + readFromHandle(file, block.subspan(count));
}

soft::Extended DataFiles::readNumber(std::int16_t fileNumber) {
    host::checkTermination();
    FileRecord& file = lookUp(fileNumber);
    if (file.mode != Mode::input && file.mode != Mode::record) raiseError(code::badFileMode);
    file.kept.reset();
    RecordBlocks blocks(*this, file);
    Field field;
    if (!file.reader->readField(blocks, field)) raiseError(code::inputPastEnd);
    const ParsedNumber number = parseNumber(field.view());
    ++file.fieldsRead;
    if (watcher_ != nullptr) watcher_->fieldRead(fileNumber, file.fieldsRead, field.view(), number);
    return number.value;
}

std::size_t DataFiles::countFields(std::int16_t fileNumber, std::size_t limit) {
    host::checkTermination();
    FileRecord& file = lookUp(fileNumber);
    if (file.mode != Mode::input || file.fieldsRead != 0 || file.replaying) raiseError(code::badFileMode);
    RecordBlocks blocks(*this, file);
    Field field;
    std::size_t count = 0;
    while (count < limit && file.reader->readField(blocks, field)) {
        ++count;
        host::checkTermination();
    }
    // Back to the start, the first block read again.
    file.reader.emplace(file.bufferSize);
    if (file.rereadable) {
        const auto seek = [&] { return host::TransferResult{fileSystem_.seekToStart(file.handle), 0}; };
        raiseOnFailure(callSystem(seek).status);
        file.reachedEnd = false;
    } else {
        file.replay = std::move(*file.kept);
        file.kept.reset();
        file.replayNext = 0;
        file.replaying = true;
    }
    file.reader->readFirstBlock(blocks);
    return count;
}

// The text in writes: a write that takes only part of the bytes is
// continued with the rest, until the system takes no more or fails.
DataFiles::Transfer DataFiles::transfer(FileRecord& file, std::string_view text) {
    std::size_t written = 0;
    try {
        while (written < text.size()) {
            const std::span<const char> rest(text.data() + written, text.size() - written);
            betweenSteps(host::Access::write);
            const host::TransferResult result = callSystem([&] { return fileSystem_.write(file.handle, rest); });
            raiseOnFailure(result.status);
            if (result.status.wouldWait) {
                awaitFile(file, host::Access::write);
                continue;
            }
            if (result.count == 0) {
                lastHostError_ = result.status.hostError;   // ENOSPC and the like, or 0
                break;
            }
            written += std::min(result.count, rest.size());
        }
    } catch (const RunFailure& failure) {
        return {written, failure.code};
    }
    return {written, code::none};
}

// The text in one write; when the system takes no more, the text is short
// (61) and the file keeps what was taken.
void DataFiles::writeText(FileRecord& file, std::string_view text) {
    const Transfer done = transfer(file, text);
    if (done.failure != code::none) raiseError(done.failure);
    if (done.written < text.size()) raiseError(code::diskFull);
    file.column = static_cast<std::uint16_t>(file.column + text.size());
}

void DataFiles::writeNumber(std::int16_t fileNumber, soft::Extended value) {
    host::checkTermination();
    const std::optional<NumberText> text = formatNumber(value);
    if (!text) raiseError(code::overflow);
    writeText(lookUpForWriting(fileNumber), text->view());
}

void DataFiles::writeZoneSeparator(std::int16_t fileNumber) {
    host::checkTermination();
    FileRecord& file = lookUpForWriting(fileNumber);
    writeText(file, zoneBlanks.substr(file.column % zoneWidth));
}

void DataFiles::endFileLine(std::int16_t fileNumber) {
    host::checkTermination();
    FileRecord& file = lookUpForWriting(fileNumber);
    writeText(file, "\r\n");
    file.column = 0;
}

void DataFiles::writeLine(std::int16_t fileNumber, std::span<const LinePiece> pieces) {
    host::checkTermination();
    constexpr std::size_t writeBytes = 128;
    constexpr std::size_t mostPieces = 16;
    static_assert(sizeof(NumberText::chars) <= writeBytes && zoneWidth <= writeBytes);
    // The bytes gathered for the next write, and where each piece in them ends.
    char gathered[writeBytes];
    std::size_t used = 0;
    struct Gathered {
        std::size_t end;
        Location at;
        std::uint16_t columnBefore;
    } ends[mostPieces];
    std::size_t count = 0;
    FileRecord* file = nullptr;
    std::uint16_t column = 0;

    const auto write = [&] {
        if (used == 0) return;
        const Transfer done = transfer(*file, {gathered, used});
        if (done.failure != code::none || done.written < used) {
            const Gathered* piece = ends;
            while (piece->end <= done.written) ++piece;
            file->column = piece->columnBefore;
            raiseAt(done.failure != code::none ? done.failure : code::diskFull, piece->at);
        }
        file->column = column;
        used = count = 0;
    };

    for (const LinePiece& piece : pieces) {
        std::optional<NumberText> number;
        if (piece.kind == LinePiece::Kind::number) {
            number = formatNumber(piece.value);
            if (!number) {
                if (file != nullptr) write();
                raiseAt(code::overflow, piece.at);
            }
        }
        if (file == nullptr) {
            try {
                file = &lookUpForWriting(fileNumber);
            } catch (RunFailure& failure) {
                raiseAt(failure.code, piece.at);
            }
            column = file->column;
        }
        std::string_view text;
        switch (piece.kind) {
        case LinePiece::Kind::number: text = number->view(); break;
        case LinePiece::Kind::zone: text = zoneBlanks.substr(column % zoneWidth); break;
        case LinePiece::Kind::lineEnd: text = "\r\n"; break;
        }
        if (used + text.size() > writeBytes || count == mostPieces) write();
        std::copy(text.begin(), text.end(), gathered + used);
        used += text.size();
        ends[count++] = {used, piece.at, column};
        column = piece.kind == LinePiece::Kind::lineEnd ? 0 : static_cast<std::uint16_t>(column + text.size());
    }
    if (file != nullptr) write();
}

void DataFiles::closeRecord(FileRecord& file) noexcept {
    if (file.handle >= 0) {
        pendingDeviceError_ = host::noDeviceError;
        pendingDeviceError_ = fileSystem_.close(file.handle).deviceError;
        file.handle = -1;
    }
    pool_.giveText(file.recordBytes());
}

void DataFiles::closeAllFiles() noexcept {
    while (!openFiles_.empty()) {
        closeRecord(*openFiles_.front());
        openFiles_.erase(openFiles_.begin());
    }
}

}  // namespace autocor
