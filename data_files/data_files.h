// The sequential data files of a run, named by their file numbers.
//
// openDataFile opens a file with a one-letter mode ("I" input, "O" output,
// "A" append, "R" record, "B" binary; a..z count as A..Z, the characters
// after the first are ignored) under a file number that no open file has. The name is
// cut to 255 characters and its letters a..z upper-cased; that is the name
// the file system looks up (see host/file_system.h for how it finds a file
// whatever the case of its name). Names beginning with "KYBD:", "SCRN:",
// "NULL:", "LPT1:", "LPT2:", "LPT3:", "COM1:" or "COM2:" are devices: "NULL:"
// reads as an empty file and takes every write; the others are not present on
// this host and fail to open with error 57 (unknown unit).
//
// Open files are kept in a list in opening order. Each has a record in the
// text space of the pool: a header of recordHeaderBytes plus its buffer (128
// bytes for input, 1 for output, append and binary, the record length for
// record mode), given back when the file is closed.
//
// readNumber cuts the next field (data_files/field_reader.h) and gives the value
// parseNumber makes of it. writeNumber, writeZoneSeparator and endFileLine
// each hand their own bytes to the file system in one write, unbuffered, so
// the file holds every piece of text written before a failure. writeLine
// gathers the pieces of a whole line into one write: the same bytes and the
// same failures, each at the location of its piece, and a file that a crash
// or SIGKILL leaves with whole lines only.
//
// A regular file gives a block in one read; a short one is its end. Any
// other file (a FIFO, a pipe reached through /dev/stdin, a device) gives
// what its writer has written so far, so its reads are gathered until the
// block is full or a read brings nothing (the end), and the end mark is
// placed then. Such a file may keep the program waiting, as may its open (a
// FIFO without its other end): the wait is one poll on the file together
// with the signals and, while reading, the terminal's keys, so that the
// WaitNotice given at construction serves them meanwhile: the screen goes
// out whole first, Ctrl+Z stops the program with the terminal given back.
// While a file is read, a Break (host::Request::breakKey) ends the run through
// stopRun(), in a wait as before each block; while one is written it has no
// effect. Before every other read and write the notice is told that work
// goes on.
//
// A batch run may name its files itself (DataFileName): a name as given is
// the host path byte for byte (not cut, not upper-cased, no device names,
// no search ignoring case); the standard input is read as a device. Its
// failures are those of the program's names, with the same codes.
//
// countFields (a batch run's --all) counts the fields of an input file up
// to its data end and puts the file back at its start. A regular file opened
// by name is read again from its start; any other input (a pipe, a FIFO, a
// device, the standard input) is read once: the blocks read while counting
// are kept in memory, at most wholeInputLimit bytes (else error 7), and read
// from there.
//
// Every failure ends the run through raiseError; nothing is shown here. Each
// system call follows one protocol: the device error is cleared before it; a
// device error signalled during it raises deviceErrorCode, else a failure
// raises systemErrorCode; an interrupted call is made again after a check for
// a termination request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "host/file_system.h"
#include "host/wait_notice.h"
#include "runtime/array_storage.h"
#include "runtime/errors.h"
#include "runtime/soft_extended.h"
#include "data_files/field_reader.h"

namespace autocor {

// One piece of a line for writeLine: what writeNumber, writeZoneSeparator or
// endFileLine would write, and the location where its failure is reported.
struct LinePiece {
    enum class Kind : std::uint8_t { number, zone, lineEnd };
    Kind kind;
    soft::Extended value;   // of a number
    Location at;

    static LinePiece number(soft::Extended value, Location at) noexcept { return {Kind::number, value, at}; }
    static LinePiece number(float value, Location at) noexcept { return number(soft::fromFloat(value), at); }
    static LinePiece zone(Location at) noexcept { return {Kind::zone, soft::zero(false), at}; }
    static LinePiece lineEnd(Location at) noexcept { return {Kind::lineEnd, soft::zero(false), at}; }
};

struct ParsedNumber;

// The name of a data file and how it is found.
struct DataFileName {
    enum class Kind : std::uint8_t { program, given, standardInput };
    std::string_view text;          // standardInput: the name shown for it
    Kind kind = Kind::program;
};

// Told of every field that readNumber converts, before its value is given:
// the file, the field's place in it (1 up), its text and what parseNumber
// made of it. It may end the run by throwing.
class FieldWatcher {
public:
    virtual void fieldRead(std::int16_t fileNumber, std::size_t ordinal, std::string_view text,
                           const ParsedNumber& number) = 0;

protected:
    ~FieldWatcher() = default;
};

class DataFiles {
public:
    // next (2), file number (2), handle (2), kind (1), mode (1), buffer size
    // (2), column or buffer index (2).
    static constexpr std::size_t recordHeaderBytes = 12;
    static constexpr std::size_t inputBufferBytes = 128;
    static constexpr std::int16_t longestRecord = 32735;
    static constexpr std::size_t longestName = 255;
    static constexpr std::uint16_t zoneWidth = 14;
    // What 16,383 fields of 255 bytes and a separator each take.
    static constexpr std::size_t wholeInputLimit = 16383 * 256;

    DataFiles(host::FileSystem& fileSystem, ArrayPool& pool, host::WaitNotice* notice = nullptr);
    ~DataFiles();
    DataFiles(const DataFiles&) = delete;
    DataFiles& operator=(const DataFiles&) = delete;

    void openDataFile(std::string_view mode, std::int16_t fileNumber, std::string_view name, std::int16_t recordLength);
    void openDataFile(std::string_view mode, std::int16_t fileNumber, const DataFileName& name,
                      std::int16_t recordLength);
    soft::Extended readNumber(std::int16_t fileNumber);
    // The fields of an input file from its start up to the data end, at most
    // `limit`; before the first readNumber only (else error 54).
    std::size_t countFields(std::int16_t fileNumber, std::size_t limit);
    void writeNumber(std::int16_t fileNumber, soft::Extended value);
    void writeNumber(std::int16_t fileNumber, float value) { writeNumber(fileNumber, soft::fromFloat(value)); }
    void writeZoneSeparator(std::int16_t fileNumber);
    void endFileLine(std::int16_t fileNumber);
    // The pieces in one write (a text longer than a write's 128 bytes in as
    // few as fit): the bytes and failures of the pieces written one by one,
    // every failure raised with the location of its piece. A piece without
    // text (error 6) is raised once the pieces before it are written; the
    // mode and number checks (54) are those of the first piece. A write that
    // the system takes only in part is continued with the rest; when it
    // takes no more (61), or fails, the failure belongs to the piece holding
    // the first byte not written, and the file keeps exactly the bytes
    // written. A termination request is honoured before the line only.
    void writeLine(std::int16_t fileNumber, std::span<const LinePiece> pieces);
    // Closes every open file in opening order; failures are ignored.
    void closeAllFiles() noexcept;

    // The device error recorded during the last system call (host::noDeviceError: none).
    std::int8_t pendingDeviceError() const noexcept { return pendingDeviceError_; }
    std::size_t openFileCount() const noexcept { return openFiles_.size(); }
    // The host's errno behind the last failure raised for a system call (0:
    // none known), for the words of a batch run's report.
    int lastHostError() const noexcept { return lastHostError_; }
    // countFields ended with error 7: the input kept in memory passed wholeInputLimit.
    bool wholeInputTooLong() const noexcept { return wholeInputTooLong_; }
    void watchFields(FieldWatcher* watcher) noexcept { watcher_ = watcher; }

    // A binary file is open for reading and writing, created when missing, and
    // none of the number and line operations reads or writes it.
    enum class Mode : std::uint8_t { input, output, append, record, binary };
    enum class Kind : std::uint8_t { disk, device };

private:
    struct FileRecord;
    class RecordBlocks;

    FileRecord& lookUp(std::int16_t fileNumber);
    FileRecord& lookUpForWriting(std::int16_t fileNumber);
    void writeText(FileRecord& file, std::string_view text);
    struct Transfer {
        std::size_t written;
        ErrorCode failure;   // code::none: the system took every byte or stopped taking them
    };
    Transfer transfer(FileRecord& file, std::string_view text);
    void beforeWait();
    void honourBreak();
    void betweenSteps(host::Access access);
    void awaitFile(const FileRecord& file, host::Access access);

    template <class Call>
    auto callSystem(Call call);
    void raiseOnFailure(const host::SystemStatus& status);
    std::size_t readFromHandle(FileRecord& file, std::span<char> block);
    host::OpenResult openHandle(Mode mode, const host::Device* device, const host::FileName& name);
    std::size_t readBlock(FileRecord& file, std::span<char> block);
    void closeRecord(FileRecord& file) noexcept;

    host::FileSystem& fileSystem_;
    ArrayPool& pool_;
    host::WaitNotice* notice_;
    std::vector<std::unique_ptr<FileRecord>> openFiles_;   // in opening order
    std::int8_t pendingDeviceError_ = host::noDeviceError;
    int lastHostError_ = 0;
    bool wholeInputTooLong_ = false;
    FieldWatcher* watcher_ = nullptr;
};

}  // namespace autocor
