// The reads of blocks and the writes of texts of the open data files,
// through the system-call protocol and the waits.
//
// A regular file gives a block in one read; a short one is its end. Any
// other file (a FIFO, a pipe, a socket, a terminal, a device) gives what its
// writer has written so far: each read that brings bytes is a block of its
// own, however short, so a field reaches the run as soon as its bytes have
// come; only a read that brings nothing is the end. Such a file may keep the
// program waiting (file_waits.h).
// An input kept for --all keeps what is read and is read from memory once
// counted (kept_input.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "data_files/file_waits.h"
#include "data_files/open_files.h"
#include "data_files/system_calls.h"
#include "host/file_system.h"
#include "runtime/errors.h"

namespace autocor {

// What a text's writes did: how much the file took, and the failure when it
// did not take all (61, with the host's errno, when it took no more).
struct Transfer {
    std::size_t written;
    std::optional<RunFailure> failure;
};

class FileTransfers {
public:
    FileTransfers(host::FileSystem& fileSystem, FileWaits& waits, SystemCalls& calls) noexcept
        : fileSystem_(fileSystem), waits_(waits), calls_(calls) {}

    // One block read, and whether it is the end of the file. Kept blocks
    // come from memory first.
    BlockRead readBlock(FileRecord& file, std::span<char> block);
    // The text in writes: a write that takes only part of the bytes is
    // continued with the rest, until the system takes no more or fails.
    Transfer write(FileRecord& file, std::string_view text);

private:
    BlockRead readFromHandle(FileRecord& file, std::span<char> block);

    host::FileSystem& fileSystem_;
    FileWaits& waits_;
    SystemCalls& calls_;
};

}  // namespace autocor
