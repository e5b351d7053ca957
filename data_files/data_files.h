// The sequential data files of a run, named by their file numbers: the
// façade the analysis run uses, over its rooms (the open-file list,
// open_files.h; the system-call protocol and the open, system_calls.h; the
// reads of blocks and the writes of texts, file_transfers.h; the waits and a
// Break during them, file_waits.h; --all's keep-and-replay, kept_input.h;
// the fields of a regular file read ahead, fields_ahead.h; the gathered
// line writer, line_writer.h).
//
// What the program reaches (program/analysis_run.cpp): file number 1 opened
// "I" (autocor.dat, the --input name, the standard input, or a table) and
// number 2 opened "O" (autograf.dat, the --output name, or a standard
// stream), both with records of 128 bytes; countFields and readNumber on
// the first, writeLine on the second, closeAllFiles at the end. The rest is
// kept whole with its tests, and no run reaches it: the modes "A", "R" and
// "B", the device names (autocor.dat and autograf.dat are none, and a given
// name is never one), the writes of one piece each (writeNumber,
// writeZoneSeparator, endFileLine), other file numbers and record lengths.
//
// openDataFile opens a file with a one-letter mode ("I" input, "O" output,
// "A" append, "R" record, "B" binary; a..z count as A..Z, the characters
// after the first are ignored) under a file number that no open file has. The name is
// cut to 255 characters and its letters a..z upper-cased; that is the name
// the file system looks up (see host/files/file_system.h for how it finds a file
// whatever the case of its name). Names beginning with "KYBD:", "SCRN:",
// "NULL:", "LPT1:", "LPT2:", "LPT3:", "COM1:" or "COM2:" are devices: "NULL:"
// reads as an empty file and takes every write; the others are not present on
// this host and fail to open with error 57 (unknown unit).
//
// An output file is locked before it is emptied and stays locked to the end
// of the run; a run that finds it locked by another waits for it
// (system_calls.h). Before it is emptied it is compared with the open files
// the run reads: an output that is one of them throws SameFileRefused,
// with nothing emptied.
//
// readNumber cuts the next field (data_files/field_reader.h) and gives the value
// parseNumber makes of it, or hands on the next field that readFieldsAhead
// cut of a regular file, with the same value, cause and failures. An input opened as a table has its first block
// read at the open, as a file of fields has, and the rest at the first
// readNumber or countFields (so a failing read fails at the same place); a
// refused table throws TableRefused, before anything else is read or
// written. readNumber then gives its column's points in order; past the
// last, error 62 as for a file of fields. writeNumber, writeZoneSeparator and endFileLine
// each hand their own bytes to the file system in one write, unbuffered, so
// the file holds every piece of text written before a failure; an output
// emptied at its open is then cut back to its last line end, so that it
// holds whole lines only (file_transfers.h). writeLine gathers the pieces
// of a whole line into one write (line_writer.h).
//
// A batch run may name its files itself (DataFileName): a name as given is
// the host path byte for byte (not cut, not upper-cased, no device names,
// no search ignoring case); a standard stream (the standard input, output
// or error) is read or written as a device, through its descriptor (an
// output never emptied). Its failures are those of the program's names,
// with the same codes.
//
// Every failure ends the run through raiseError where it is found, with
// the file's number as its cause (and the host's errno, or the limit
// passed), unlocated: the run's call point gives it its location. Nothing is
// shown here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "data_files/field_reader.h"
#include "data_files/file_transfers.h"
#include "data_files/file_waits.h"
#include "data_files/kept_input.h"
#include "data_files/line_writer.h"
#include "data_files/open_files.h"
#include "data_files/system_calls.h"
#include "host/files/file_system.h"
#include "host/process/shared_helpers.h"
#include "host/wait_service.h"
#include "runtime/array_storage.h"
#include "runtime/errors.h"
#include "runtime/soft_extended.h"

namespace autocor {

struct ParsedNumber;

// The name of a data file and how it is found; an input may be read as a
// table (table_reader.h).
struct DataFileName {
    enum class Kind : std::uint8_t { program, given, standardInput, standardOutput, standardError };
    std::string_view text;          // a standard stream: the name shown for it
    Kind kind = Kind::program;
    const TableFormat* table = nullptr;
};

// A field of a table's column handed on as a point (--csv): its place and,
// where they matter to the words, its text.
struct TableField {
    std::size_t line = 0;           // the line its record begins on
    std::string_view column;        // the column as the words name it
    std::string_view text;          // a missing value, a number beyond a single; else empty
    bool missing = false;           // a missing value read as 0
    soft::Extended value{};
};

// Told of every field that readNumber converts, before its value is given:
// the file, the field's place in it (1 up), its text and what parseNumber
// made of it. It may end the run by throwing. Told too, as a file that is
// not a device is opened, of the name the open found it under
// (system_calls.h, NameWatcher).
class FieldWatcher : public NameWatcher {
public:
    virtual void fieldRead(std::int16_t fileNumber, std::size_t ordinal, std::string_view text,
                           const ParsedNumber& number) = 0;
    void fileNamed(std::int16_t /*fileNumber*/, const host::NameFound& /*found*/) override {}
    // The same for a point of a table's column, in place of fieldRead.
    virtual void tableFieldRead(std::int16_t /*fileNumber*/, std::size_t /*ordinal*/, const TableField& /*field*/) {}

protected:
    ~FieldWatcher() = default;
};

class DataFiles {
public:
    static constexpr std::size_t recordHeaderBytes = FileRecord::headerBytes;
    static constexpr std::size_t inputBufferBytes = 128;
    static constexpr std::int16_t longestRecord = 32735;
    static constexpr std::size_t longestName = 255;
    static constexpr std::uint16_t zoneWidth = autocor::zoneWidth;
    static constexpr std::size_t wholeInputLimit = KeptInput::wholeInputLimit;
    // The points of a table kept, as many as countFields counts at most.
    static constexpr std::size_t tablePointLimit = 16383;
    static constexpr std::size_t tableBlockBytes = 64 * 1024;

    using Mode = FileMode;
    using Kind = FileKind;

    // `waits`: the program's (host/wait_service.h); without them the files
    // wait as a run without a terminal does.
    DataFiles(host::FileSystem& fileSystem, ArrayPool& pool, host::WaitService* waits = nullptr);
    ~DataFiles();
    DataFiles(const DataFiles&) = delete;
    DataFiles& operator=(const DataFiles&) = delete;

    void openDataFile(std::string_view mode, std::int16_t fileNumber, std::string_view name, std::int16_t recordLength);
    void openDataFile(std::string_view mode, std::int16_t fileNumber, const DataFileName& name,
                      std::int16_t recordLength);
    // With `field`, the cause a failure to store the value has is put there:
    // the field's number, its text (cut to FailureCause::fieldTextBytes) and
    // a table's line.
    soft::Extended readNumber(std::int16_t fileNumber, FailureCause* field = nullptr);
    // Up to `fields` fields of an input that is a regular file of fields,
    // cut now and parsed on the helpers of shareHelpers (fields_ahead.h),
    // then handed on by readNumber as if each were read then: the same
    // values, watchers, causes and failures, each in its place. Does
    // nothing for any other file, once a field has been read, or while no
    // helper serves (the fields are then read one at a time, as ever).
    void readFieldsAhead(std::int16_t fileNumber, std::size_t fields) noexcept;
    // The helpers that parse the fields cut ahead (null: none).
    void shareHelpers(host::PartsRunner* helpers) noexcept { helpers_ = helpers; }
    host::PartsRunner* helpers() const noexcept { return helpers_; }
    // The values of the fields cut ahead and not yet read, as their stores
    // give them (FieldsAhead::singlesAhead); empty when there are none.
    std::span<const float> singlesAhead(std::int16_t fileNumber) noexcept;
    // The fields of an input file from its start up to its last field that
    // is not empty (empty fields after it are no points), at most `limit`;
    // before the first readNumber only (else error 54). See kept_input.h.
    std::size_t countFields(std::int16_t fileNumber, std::size_t limit);
    void writeNumber(std::int16_t fileNumber, soft::Extended value);
    void writeNumber(std::int16_t fileNumber, float value) { writeNumber(fileNumber, soft::fromFloat(value)); }
    void writeZoneSeparator(std::int16_t fileNumber);
    void endFileLine(std::int16_t fileNumber);
    // The pieces in one write (line_writer.h). A write that the system takes
    // only in part is continued with the rest; when it takes no more (61), or
    // fails, the file keeps the bytes written, an output emptied at its open
    // cut back to its last line end. A termination request is honoured
    // before the line only.
    void writeLine(std::int16_t fileNumber, std::span<const LinePiece> pieces);
    // Closes every open file in opening order; failures are ignored.
    void closeAllFiles() noexcept;

    // The device error recorded during the last system call (host::noDeviceError: none).
    std::int8_t pendingDeviceError() const noexcept { return calls_.pendingDeviceError(); }
    std::size_t openFileCount() const noexcept { return openFiles_.size(); }
    void watchFields(FieldWatcher* watcher) noexcept {
        watcher_ = watcher;
        calls_.watchNames(watcher);
    }
    // Told when an output's open waits for another run's lock (system_calls.h).
    void watchLockWaits(LockWaitWatcher* watcher) noexcept { calls_.watchLockWaits(watcher); }

private:
    class RecordBlocks;
    class RecordLines;

    soft::Extended handOn(FileRecord& file, std::string_view text, const ParsedNumber& number, FailureCause* field);
    void writeText(FileRecord& file, std::string_view text, bool endsLine);
    void readTableBlock(FileRecord& file, std::size_t size);
    TableColumn& loadTable(FileRecord& file);
    void closeRecord(FileRecord& file) noexcept;

    host::FileSystem& fileSystem_;
    ArrayPool& pool_;
    FileWaits waits_;
    SystemCalls calls_;
    FileTransfers transfers_;
    OpenFiles openFiles_;
    FieldWatcher* watcher_ = nullptr;
    host::PartsRunner* helpers_ = nullptr;
};

}  // namespace autocor
