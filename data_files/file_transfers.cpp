#include "data_files/file_transfers.h"

#include <algorithm>

#include "host/files/whole_write.h"

namespace autocor {

// One block from the file. A regular file is read until the block is full
// or a read brings nothing, that read being its end; one that would wait is
// waited for and made again. Any other file gives what its writer has
// written so far: the first read that brings bytes is the block, however
// short, and only a read that brings none is the end. A kept input keeps
// the bytes too.
BlockRead FileTransfers::readFromHandle(FileRecord& file, std::span<char> block) {
    const auto read = [&](std::span<char> into) {
        const host::TransferResult result = calls_.call([&] { return fileSystem_.read(file.handle, into); });
        SystemCalls::raiseOnFailure(result.status, file.fileNumber);
        return result;
    };
    BlockRead got;
    if (!file.mayWait) {
        waits_.betweenSteps(host::Access::read);
        while (got.count < block.size()) {
            const host::TransferResult result = read(block.subspan(got.count));
            if (result.status.wouldWait) {
                waits_.awaitFile(file.handle, host::Access::read);
                continue;
            }
            if (result.count == 0) {
                got.atEnd = true;
                break;
            }
            got.count += std::min(result.count, block.size() - got.count);
        }
    } else {
        for (;;) {
            waits_.awaitFile(file.handle, host::Access::read);
            const host::TransferResult result = read(block);
            if (result.status.wouldWait) continue;
            got.count = std::min(result.count, block.size());
            got.atEnd = got.count == 0;
            break;
        }
    }
    file.kept.noteRead(file.fileNumber, block.first(got.count), got.atEnd);
    return got;
}

BlockRead FileTransfers::readBlock(FileRecord& file, std::span<char> block) {
    if (file.kept.replaying()) {
        const KeptInput::Replayed replayed = file.kept.replayInto(block);
        if (!replayed.readOn) return {replayed.count, replayed.count == 0};
    }
    return readFromHandle(file, block);
}

void FileTransfers::write(FileRecord& file, std::string_view text, std::span<const TextPiece> pieces) {
    const host::WholeWrite done = host::writeUntilDone(
        text, host::waitingForRoom,
        [&](std::span<const char> rest) {
            waits_.betweenSteps(host::Access::write);
            return calls_.call([&] { return fileSystem_.write(file.handle, rest); });
        },
        [&] { waits_.awaitFile(file.handle, host::Access::write); });
    for (const TextPiece& piece : pieces) {
        if (piece.endsLine && piece.end <= done.written) file.lineEndAt = file.bytesWritten + piece.end;
    }
    file.bytesWritten += done.written;
    if (done.end == host::WriteEnd::done) return;
    const TextPiece* piece = pieces.data();
    while (piece + 1 < pieces.data() + pieces.size() && piece->end <= done.written) ++piece;
    file.column = piece->columnBefore;
    cutBackToLastLine(file, done.status);
    raiseError(codeOfShortWrite(done.status), FailureCause::ofDataFile(file.fileNumber, done.status.hostError),
               piece->index);
}

// A write that took bytes while a device error was signalled has them in
// the file though they are not counted: the cut is made then too.
void FileTransfers::cutBackToLastLine(FileRecord& file, const host::SystemStatus& failed) noexcept {
    const bool uncounted = failed.deviceError != host::noDeviceError;
    if (!file.emptied || (file.bytesWritten == file.lineEndAt && !uncounted)) return;
    host::SystemStatus cut;
    do {
        cut = fileSystem_.truncateFile(file.handle, file.lineEndAt);
    } while (cut.interrupted && !cut.failed() && cut.deviceError == host::noDeviceError);
    if (cut.failed() || cut.deviceError != host::noDeviceError) return;
    file.bytesWritten = file.lineEndAt;
    file.column = 0;
}

}  // namespace autocor
