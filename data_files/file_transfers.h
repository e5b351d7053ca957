// The reads of blocks and the writes of texts of the open data files,
// through the system-call protocol and the waits.
//
// A regular file gives whole blocks: it is read until the block is full or
// a read brings nothing, so that a file system whose reads bring fewer bytes
// than asked (a network or FUSE file system) still gives every byte, and a
// read that would wait (EAGAIN) is waited for (file_waits.h) and made again;
// a block that comes short is the file's end. Any
// other file (a FIFO, a pipe, a socket, a terminal, a device) gives what its
// writer has written so far: each read that brings bytes is a block of its
// own, however short, so a field reaches the run as soon as its bytes have
// come; only a read that brings nothing is the end. Such a file may keep the
// program waiting (file_waits.h).
// An input kept for --all keeps what is read and is read from memory once
// counted (kept_input.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "data_files/file_waits.h"
#include "data_files/open_files.h"
#include "data_files/system_calls.h"
#include "host/files/file_system.h"
#include "runtime/errors.h"

namespace autocor {

// A piece of a text handed to write: where it ends in the text, the file's
// column before it, its number among the pieces of the operation (the
// run's call point has a location for each: runtime/statement.h, callAt),
// and whether it ends a line (CR LF).
struct TextPiece {
    std::size_t end;
    std::uint16_t columnBefore;
    std::uint8_t index;
    bool endsLine = false;
};

class FileTransfers {
public:
    FileTransfers(host::FileSystem& fileSystem, FileWaits& waits, SystemCalls& calls) noexcept
        : fileSystem_(fileSystem), waits_(waits), calls_(calls) {}

    // One block read, and whether it is the end of the file. Kept blocks
    // come from memory first.
    BlockRead readBlock(FileRecord& file, std::span<char> block);
    // The text in writes until all is taken (host/files/whole_write.h,
    // waitingForRoom: a file that has no room now is waited for). When the
    // system takes no more (61, with the host's errno) or a write fails (the
    // code of its status), the failure is raised here, for the piece that
    // holds the first byte not written, with the file's column set back to
    // the one before that piece. The file keeps the bytes written, except
    // that an output emptied at its open (FileRecord::emptied: every byte in
    // it is the run's, no standard output shared with others, no FIFO) is
    // cut back to the end of its last whole line, so that it holds whole
    // lines only (its column is then 0). The cut is the run's tidying, not
    // one of its operations: an interrupted cut is made again, a failed one
    // passed over, and the write's failure is the one raised.
    void write(FileRecord& file, std::string_view text, std::span<const TextPiece> pieces);

private:
    BlockRead readFromHandle(FileRecord& file, std::span<char> block);
    void cutBackToLastLine(FileRecord& file, const host::SystemStatus& failed) noexcept;

    host::FileSystem& fileSystem_;
    FileWaits& waits_;
    SystemCalls& calls_;
};

}  // namespace autocor
