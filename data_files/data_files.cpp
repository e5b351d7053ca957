/*
 * Opens data files and devices under file numbers, reads numbers from them, writes numbers and
 * lines to them, and gives back handles and pool text when they close. Opening checks the
 * arguments, charges the record's bytes to the pool, makes the system open and only then adds the
 * record to openFiles_, which later calls search by number. A number comes from a loaded table
 * column, from fields cut ahead, or from the field reader, and RecordBlocks carries their blocks
 * in from transfers_. Counting fields and reading ahead belong before the first readNumber, in
 * that order, since each depends on no field having been handed on.
 */
#include "data_files/data_files.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "number_text/number_text.h"
#include "runtime/ascii.h"
#include "runtime/errors.h"

namespace autocor {

static_assert(fieldLimit == FailureCause::fieldTextBytes, "a field's cause keeps its whole text");

// The blocks of one open file, read through the system-call protocol.
class DataFiles::RecordBlocks final : public BlockReader {
public:
    RecordBlocks(DataFiles& files, FileRecord& file) : files_(files), file_(file) {}
    BlockRead readBlock(std::span<char> block) override { return files_.transfers_.readBlock(file_, block); }

private:
    DataFiles& files_;
    FileRecord& file_;
};

// The file a line is written into, and its writes.
class DataFiles::RecordLines final : public LineOutput {
public:
    // The file number is kept instead of the record, so the look-up happens when the line writer
    // calls fileForWriting, not when this object is made.
    RecordLines(DataFiles& files, std::int16_t fileNumber) : files_(files), fileNumber_(fileNumber) {}
    FileRecord& fileForWriting() override { return files_.openFiles_.lookUpForWriting(fileNumber_); }
    void transfer(FileRecord& file, std::string_view text, std::span<const TextPiece> pieces) override {
        files_.transfers_.write(file, text, pieces);
    }

private:
    DataFiles& files_;
    std::int16_t fileNumber_;
};

namespace {

std::optional<FileMode> modeOfLetter(char letter) noexcept {
    switch (upperCaseLetter(letter)) {
    case 'I': return FileMode::input;
    case 'O': return FileMode::output;
    case 'A': return FileMode::append;
    case 'R': return FileMode::record;
    case 'B': return FileMode::binary;
    default: return std::nullopt;
    }
}

struct DevicePrefix {
    std::string_view prefix;
    host::Device device;
};
// The prefixes are compared exactly, so a name has to be in upper case before it is looked up
// here.
constexpr std::array<DevicePrefix, 8> devicePrefixes{{
    {"KYBD:", host::Device::keyboard}, {"SCRN:", host::Device::screen},  {"NULL:", host::Device::null},
    {"LPT1:", host::Device::printer1}, {"LPT2:", host::Device::printer2}, {"LPT3:", host::Device::printer3},
    {"COM1:", host::Device::serial1},  {"COM2:", host::Device::serial2},
}};

// A stream hands on what each read brings (field_reader.h).
FieldReader::Supply supplyOf(const FileRecord& file) noexcept {
    return file.mayWait ? FieldReader::Supply::asArriving : FieldReader::Supply::wholeBlocks;
}

const host::Device* deviceOfName(std::string_view name) noexcept {
    for (const DevicePrefix& entry : devicePrefixes) {
        // A name shorter than the prefix is compared whole and does not match: "LPT1" is no
        // device, while "LPT1:X" is printer1, as whatever follows the colon is ignored.
        if (name.substr(0, entry.prefix.size()) == entry.prefix) return &entry.device;
    }
    return nullptr;
}

}  // namespace

DataFiles::DataFiles(host::FileSystem& fileSystem, ArrayPool& pool, host::WaitService* waits)
    : fileSystem_(fileSystem),
      pool_(pool),
      waits_(fileSystem, waits != nullptr ? *waits : host::WaitService::withoutTerminal()),
      calls_(fileSystem, waits_),
      transfers_(fileSystem, waits_, calls_) {}

DataFiles::~DataFiles() { closeAllFiles(); }

void DataFiles::openDataFile(std::string_view mode, std::int16_t fileNumber, std::string_view name,
                             std::int16_t recordLength) {
    openDataFile(mode, fileNumber, DataFileName{name}, recordLength);
}

// The checks run in a fixed order, which decides the error raised when several things are wrong:
// mode, name, record length, number already open, then text space. Nothing is taken from the pool
// or the system until all but the last have passed.
void DataFiles::openDataFile(std::string_view mode, std::int16_t fileNumber, const DataFileName& name,
                             std::int16_t recordLength) {
    waits_.checkTermination();
    const FailureCause cause = FailureCause::ofDataFile(fileNumber);
    if (mode.empty()) raiseError(code::badFileMode, cause);
    // Only the first letter counts, in either case, so "input" and "I" open alike.
    const std::optional<Mode> fileMode = modeOfLetter(mode.front());
    if (!fileMode) raiseError(code::badFileMode, cause);

    using NameKind = DataFileName::Kind;
    const bool given = name.kind != NameKind::program;
    // A name of kind program is cut to longestName and then put in upper case for the device
    // search; any other kind keeps its text in full and as spelled. The open call receives both
    // spellings and the flag that tells the kinds apart.
    const std::string spelling(given ? name.text : name.text.substr(0, longestName));
    std::string upperName = spelling;
    if (!given) std::transform(upperName.begin(), upperName.end(), upperName.begin(), upperCaseLetter);
    if (upperName.empty()) raiseError(code::badFileName, cause);

    static constexpr host::Device standardInput = host::Device::standardInput;
    static constexpr host::Device standardOutput = host::Device::standardOutput;
    static constexpr host::Device standardError = host::Device::standardError;
    // Only a name of kind program is searched for a device prefix. Of the other kinds, the three
    // standard streams have their own devices and the rest get null, which means a disk file, even
    // for a text such as "COM1:".
    const host::Device* device = name.kind == NameKind::standardInput    ? &standardInput
                                 : name.kind == NameKind::standardOutput ? &standardOutput
                                 : name.kind == NameKind::standardError  ? &standardError
                                 : given                                 ? nullptr
                                                                         : deviceOfName(upperName);

    // Output, append and binary files keep this size of 1; recordLength is looked at for record
    // mode alone.
    std::uint16_t bufferSize = 1;
    if (*fileMode == Mode::input) {
        bufferSize = inputBufferBytes;
    } else if (*fileMode == Mode::record) {
        if (recordLength < 1 || recordLength > longestRecord) raiseError(code::illegalArgument, cause);
        bufferSize = static_cast<std::uint16_t>(recordLength);
    }

    if (openFiles_.contains(fileNumber)) raiseError(code::fileAlreadyOpen, cause);

    // The add further down stands outside both try blocks, so room for the record is made here,
    // before any pool text or handle is held.
    openFiles_.reserveOne();
    auto file = std::make_unique<FileRecord>();
    file->fileNumber = fileNumber;
    file->kind = device != nullptr ? Kind::device : Kind::disk;
    file->mode = *fileMode;
    file->bufferSize = bufferSize;
    if (!pool_.takeText(file->recordBytes())) raiseError(code::outOfTextSpace, cause);

    try {
        const std::vector<ReadFile> reading =
            *fileMode == Mode::output ? openFiles_.readFiles() : std::vector<ReadFile>{};
        const SystemCalls::Opened made =
            calls_.open(fileNumber, *fileMode, device, host::FileName{upperName, spelling, given}, reading);
        const host::OpenResult& opened = made.result;
        file->handle = opened.handle;
        file->mayWait = opened.mayWait;
        file->emptied = made.emptied;
        file->kept.opened(*fileMode == Mode::input, device == nullptr && !opened.mayWait);
        if (name.table != nullptr && *fileMode == Mode::input) file->tableFormat = *name.table;
    } catch (...) {
        // The record is not in openFiles_ yet, so closeAllFiles would never find it and its pool
        // text must go back here.
        pool_.giveText(file->recordBytes());
        throw;
    }

    // From here the list owns the record, and a failure must take it out again as well as close
    // it.
    FileRecord& opened = openFiles_.add(std::move(file));
    try {
        if (opened.mode == Mode::append) {
            const auto seek = [&] { return host::TransferResult{fileSystem_.seekToEnd(opened.handle), 0}; };
            SystemCalls::raiseOnFailure(calls_.call(seek).status, fileNumber);
        }
        if ((opened.mode == Mode::input && !opened.tableFormat) || opened.mode == Mode::record)
            opened.reader.emplace(bufferSize, supplyOf(opened));
        // The first block is read during the open, so a failing read makes the open itself fail
        // and leaves no record behind. A record file gets its reader but reads nothing yet.
        if (opened.mode == Mode::input && !opened.tableFormat) {
            RecordBlocks blocks(*this, opened);
            opened.reader->readFirstBlock(blocks);
        }
        if (opened.tableFormat) {
            // Blocks need no keeping for a table: countFields takes its count from the loaded
            // column and never rewinds.
            opened.kept.stopKeeping();
            opened.tableReader = std::make_unique<TableReader>(*opened.tableFormat, tablePointLimit);
            readTableBlock(opened, inputBufferBytes);
        }
    } catch (...) {
        // Nothing else is added after this record, so the newest one is the one that failed.
        const std::unique_ptr<FileRecord> failed = openFiles_.takeNewest();
        closeRecord(*failed);
        throw;
    }
}

soft::Extended DataFiles::readNumber(std::int16_t fileNumber, FailureCause* field) {
    waits_.checkTermination();
    FileRecord& file = openFiles_.lookUp(fileNumber);
    if (file.mode != Mode::input && file.mode != Mode::record) {
        raiseError(code::badFileMode, FailureCause::ofDataFile(fileNumber));
    }
    // countFields refuses once a field has been read, so no later replay can need the blocks.
    file.kept.stopKeeping();
    if (file.tableFormat) {
        TableColumn& table = loadTable(file);
        if (file.tableNext >= table.pointCount) raiseError(code::inputPastEnd, FailureCause::ofDataFile(fileNumber));
        // The column can count more points than it stores. With 5 counted and 3 stored, the fourth
        // read raises outOfMemory with the limit in its cause; tableNext stays at 3, so a further
        // read raises the same.
        if (file.tableNext >= table.points.size()) {
            FailureCause cause = FailureCause::ofDataFile(fileNumber);
            cause.limitPassed = tablePointLimit;
            raiseError(code::outOfMemory, cause);
        }
        const TablePoint& point = table.points[file.tableNext++];
        ++file.fieldsRead;
        if (field != nullptr) *field = FailureCause::ofField(fileNumber, file.fieldsRead, point.line, point.text);
        if (watcher_ != nullptr) {
            watcher_->tableFieldRead(fileNumber, file.fieldsRead,
                                     TableField{point.line, table.label, point.text, point.missing, point.value});
        }
        return point.value;
    }
    if (file.ahead) {
        if (file.ahead->hasNext()) {
            const FieldsAhead::CutField cut = file.ahead->next();
            return handOn(file, cut.text, cut.number, field);
        }
        // The fields cut ahead are used up; this and later reads go on with the file's own reader.
        file.ahead.reset();
    }
    RecordBlocks blocks(*this, file);
    Field text;
    if (!file.reader->readField(blocks, text))
        raiseError(code::inputPastEnd, FailureCause::ofDataFile(fileNumber));
    return handOn(file, text.view(), parseNumber(text.view()), field);
}

// A field read: counted, its cause and its watcher told, its value given.
soft::Extended DataFiles::handOn(FileRecord& file, std::string_view text, const ParsedNumber& number,
                                 FailureCause* field) {
    // Counted before it is reported, so the first field is number 1.
    ++file.fieldsRead;
    if (field != nullptr) field->becomeField(file.fileNumber, file.fieldsRead, 0, text);
    if (watcher_ != nullptr) watcher_->fieldRead(file.fileNumber, file.fieldsRead, text, number);
    return number.value;
}

// Only a look at what was cut ahead: no field is counted or used up, and an unknown number or a
// file without such fields gives an empty span.
std::span<const float> DataFiles::singlesAhead(std::int16_t fileNumber) noexcept {
    if (!openFiles_.contains(fileNumber)) return {};
    const FileRecord& file = openFiles_.lookUp(fileNumber);
    return file.ahead ? file.ahead->singlesAhead() : std::span<const float>();
}

void DataFiles::readFieldsAhead(std::int16_t fileNumber, std::size_t fields) noexcept {
    if (!openFiles_.contains(fileNumber)) return;
    FileRecord& file = openFiles_.lookUp(fileNumber);
    // Reading ahead is optional, so an unsuitable file is left as it is and readNumber takes its
    // fields one by one. A replay still running after countFields also rules it out.
    if (file.mode != Mode::input || file.tableFormat || file.mayWait || !file.reader || file.ahead ||
        file.fieldsRead != 0 || file.kept.replaying() || fields == 0 || helpers_ == nullptr ||
        !helpers_->helpersServe()) {
        return;
    }
    file.kept.stopKeeping();   // as the first readNumber does
    RecordBlocks blocks(*this, file);
    file.ahead = FieldsAhead::cut(*file.reader, blocks, fields, helpers_);
}

std::size_t DataFiles::countFields(std::int16_t fileNumber, std::size_t limit) {
    waits_.checkTermination();
    FileRecord& file = openFiles_.lookUp(fileNumber);
    if (file.mode != Mode::input || file.fieldsRead != 0 || file.kept.replaying() || file.ahead) {
        raiseError(code::badFileMode, FailureCause::ofDataFile(fileNumber));
    }
    if (file.tableFormat) return std::min(loadTable(file).pointCount, limit);
    RecordBlocks blocks(*this, file);
    Field field;
    // Empty fields after the last one that is not empty (a blank line at the
    // end, a comma before it) are not counted: they are no points.
    std::size_t fields = 0;
    std::size_t count = 0;
    while (count < limit && file.reader->readField(blocks, field)) {
        ++fields;
        // For the fields 7, empty, 9, empty, empty the count goes 1, 1, 3, 3, 3: an inner empty
        // field counts once a filled one follows. That can jump past the limit, hence the min:
        // with limit 4, two filled, three empty and one filled give 4, not 6.
        if (field.length != 0) count = std::min(fields, limit);
        waits_.checkTermination();
    }
    // Back to the start, the first block read again.
    file.reader.emplace(file.bufferSize, supplyOf(file));
    if (file.kept.rereadable()) {
        const auto seek = [&] { return host::TransferResult{fileSystem_.seekToStart(file.handle), 0}; };
        SystemCalls::raiseOnFailure(calls_.call(seek).status, fileNumber);
        file.kept.rewound();
    } else {
        // Input that cannot be read again from the system is replayed from the blocks kept while
        // counting.
        file.kept.startReplay();
    }
    file.reader->readFirstBlock(blocks);
    return count;
}

// One block of a table's input into its reader; nothing of it is kept for
// a replay.
void DataFiles::readTableBlock(FileRecord& file, std::size_t size) {
    std::vector<char> block(size);
    RecordBlocks blocks(*this, file);
    const BlockRead got = blocks.readBlock(block);
    file.tableReader->read(std::span<const char>(block.data(), got.count));
    file.tableAtEnd = got.atEnd;
}

// The rest of the input after the first block, in blocks as large as a
// table's lines want, then the column chosen.
TableColumn& DataFiles::loadTable(FileRecord& file) {
    // The column is built on the first call, from countFields or readNumber, and later calls
    // return the same one.
    if (file.table) return *file.table;
    while (!file.tableAtEnd) {
        waits_.checkTermination();
        readTableBlock(file, tableBlockBytes);
    }
    file.table = file.tableReader->finish();
    file.tableReader.reset();
    return *file.table;
}

// The text as one piece; when the system takes no more, the text is short
// (61) and the file keeps what was taken (cut back to its last line end
// when all its bytes are the run's: file_transfers.h).
void DataFiles::writeText(FileRecord& file, std::string_view text, bool endsLine) {
    const TextPiece whole[] = {{text.size(), file.column, 0, endsLine}};
    transfers_.write(file, text, whole);
    // The column moves only after the write returns, and wraps at 65536: 65530 plus 10 characters
    // gives 4.
    file.column = static_cast<std::uint16_t>(file.column + text.size());
}

void DataFiles::writeNumber(std::int16_t fileNumber, soft::Extended value) {
    waits_.checkTermination();
    // The text is made before the file is looked up, so a value without a text raises overflow
    // whatever the file number.
    const std::optional<NumberText> text = formatNumber(value);
    if (!text) raiseError(code::overflow, FailureCause::ofDataFile(fileNumber));
    writeText(openFiles_.lookUpForWriting(fileNumber), text->view(), false);
}

void DataFiles::writeZoneSeparator(std::int16_t fileNumber) {
    waits_.checkTermination();
    FileRecord& file = openFiles_.lookUpForWriting(fileNumber);
    writeText(file, zoneBlanks(file.column), false);
}

void DataFiles::endFileLine(std::int16_t fileNumber) {
    waits_.checkTermination();
    FileRecord& file = openFiles_.lookUpForWriting(fileNumber);
    writeText(file, "\r\n", true);
    // writeText has just added 2 for the line end, so the column is set back afterwards.
    file.column = 0;
}

void DataFiles::writeLine(std::int16_t fileNumber, std::span<const LinePiece> pieces) {
    waits_.checkTermination();
    RecordLines lines(*this, fileNumber);
    // The qualification is needed because the member of the same name hides the free function.
    autocor::writeLine(lines, fileNumber, pieces);
}

// The handle is closed at most once, but the pool text is given back on every call, so a record
// must come here once, already taken out of the list.
void DataFiles::closeRecord(FileRecord& file) noexcept {
    if (file.handle >= 0) {
        calls_.close(file.handle);
        file.handle = -1;
    }
    pool_.giveText(file.recordBytes());
}

void DataFiles::closeAllFiles() noexcept {
    while (!openFiles_.empty()) {
        const std::unique_ptr<FileRecord> file = openFiles_.takeOldest();
        closeRecord(*file);
    }
}

}  // namespace autocor
