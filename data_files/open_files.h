// The open-file list: a record for each open data file, in opening order.
// Each record takes room in the text space of the pool: a header of
// recordHeaderBytes plus its buffer (128 bytes for input, 1 for output,
// append and binary, the record length for record mode), given back when
// the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "data_files/field_reader.h"
#include "data_files/fields_ahead.h"
#include "data_files/kept_input.h"
#include "data_files/table_reader.h"
#include "host/files/file_system.h"

namespace autocor {

// A binary file is open for reading and writing, created when missing, and
// none of the number and line operations reads or writes it.
enum class FileMode : std::uint8_t { input, output, append, record, binary };
enum class FileKind : std::uint8_t { disk, device };

struct FileRecord {
    // next (2), file number (2), handle (2), kind (1), mode (1), buffer size
    // (2), column or buffer index (2).
    static constexpr std::size_t headerBytes = 12;

    std::int16_t fileNumber = 0;
    host::FileHandle handle = -1;
    FileKind kind = FileKind::disk;
    bool mayWait = false;  // not a regular file
    FileMode mode = FileMode::input;
    std::uint16_t bufferSize = 0;
    std::uint16_t column = 0;           // bytes written since the last line end
    // An output emptied at its open holds this run's bytes only, so a write
    // that fails part-way can cut it back to its last whole line
    // (file_transfers.h). Counted for every output.
    bool emptied = false;
    std::uint64_t bytesWritten = 0;     // bytes the system took since the open
    std::uint64_t lineEndAt = 0;        // bytesWritten at the last line end
    std::optional<FieldReader> reader;  // input and record mode
    std::unique_ptr<FieldsAhead> ahead; // fields cut ahead of readNumber (a regular file)
    std::size_t fieldsRead = 0;
    KeptInput kept;  // --all
    // An input read as a table (--csv): its first block is read at the open,
    // as a file of fields has it, the rest at the first readNumber or
    // countFields, and its column's points are then handed on in order.
    std::optional<TableFormat> tableFormat;
    std::unique_ptr<TableReader> tableReader;   // until the table is read
    bool tableAtEnd = false;                    // its last block is read
    std::optional<TableColumn> table;
    std::size_t tableNext = 0;

    std::size_t recordBytes() const noexcept { return headerBytes + bufferSize; }
};

// An open file that the run reads, as an output's open compares it.
struct ReadFile {
    std::int16_t fileNumber;
    host::FileHandle handle;
};

class OpenFiles {
public:
    bool contains(std::int16_t fileNumber) const noexcept;
    // The open file `fileNumber`; error 54 when none is.
    FileRecord& lookUp(std::int16_t fileNumber);
    // The same for a file the number and line operations write (54 for an
    // input or binary file).
    FileRecord& lookUpForWriting(std::int16_t fileNumber);

    // Room for one more, so that nothing can fail between an open and its
    // insertion.
    void reserveOne() { files_.reserve(files_.size() + 1); }
    FileRecord& add(std::unique_ptr<FileRecord> file);
    std::unique_ptr<FileRecord> takeNewest() noexcept;
    std::unique_ptr<FileRecord> takeOldest() noexcept;

    // The open files read by the number operations (input and record
    // mode), which an output's open compares itself with (system_calls.h).
    std::vector<ReadFile> readFiles() const;

    std::size_t size() const noexcept { return files_.size(); }
    bool empty() const noexcept { return files_.empty(); }

private:
    std::vector<std::unique_ptr<FileRecord>> files_;  // in opening order
};

}  // namespace autocor
