#include "data_files/file_transfers.h"

#include <algorithm>

#include "host/files/whole_write.h"

namespace autocor {

// One block from the file. A regular file gives it in one read, a short
// count being its end. Any other file gives what its writer has written so
// far: the first read that brings bytes is the block, however short, and
// only a read that brings none is the end. A kept input keeps the bytes too.
BlockRead FileTransfers::readFromHandle(FileRecord& file, std::span<char> block) {
    const auto read = [&] {
        const host::TransferResult result =
            calls_.call([&] { return fileSystem_.read(file.handle, block); });
        SystemCalls::raiseOnFailure(result.status, file.fileNumber);
        return result;
    };
    BlockRead got;
    if (!file.mayWait) {
        waits_.betweenSteps(host::Access::read);
        got.count = std::min(read().count, block.size());
        got.atEnd = got.count < block.size();
    } else {
        for (;;) {
            waits_.awaitFile(file.handle, host::Access::read);
            const host::TransferResult result = read();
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
    if (done.end == host::WriteEnd::done) return;
    const TextPiece* piece = pieces.data();
    while (piece + 1 < pieces.data() + pieces.size() && piece->end <= done.written) ++piece;
    file.column = piece->columnBefore;
    raiseError(codeOfShortWrite(done.status), FailureCause::ofDataFile(file.fileNumber, done.status.hostError),
               piece->index);
}

}  // namespace autocor
