#include "data_files/file_transfers.h"

#include <algorithm>

namespace autocor {

// One block from the file. A regular file gives it in one read, a short
// count being its end. Any other file gives what its writer has written so
// far: the first read that brings bytes is the block, however short, and
// only a read that brings none is the end. A kept input keeps the bytes too.
BlockRead FileTransfers::readFromHandle(FileRecord& file, std::span<char> block) {
    const auto read = [&] {
        const host::TransferResult result =
            calls_.call(file.fileNumber, [&] { return fileSystem_.read(file.handle, block); });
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

Transfer FileTransfers::write(FileRecord& file, std::string_view text) {
    std::size_t written = 0;
    try {
        while (written < text.size()) {
            const std::span<const char> rest(text.data() + written, text.size() - written);
            waits_.betweenSteps(host::Access::write);
            const host::TransferResult result =
                calls_.call(file.fileNumber, [&] { return fileSystem_.write(file.handle, rest); });
            SystemCalls::raiseOnFailure(result.status, file.fileNumber);
            if (result.status.wouldWait) {
                waits_.awaitFile(file.handle, host::Access::write);
                continue;
            }
            if (result.count == 0) {
                // ENOSPC and the like, or 0
                const FailureCause cause = FailureCause::ofDataFile(file.fileNumber, result.status.hostError);
                return {written, RunFailure{code::diskFull, 0, false, cause}};
            }
            written += std::min(result.count, rest.size());
        }
    } catch (const RunFailure& failure) {
        return {written, failure};
    }
    return {written, std::nullopt};
}

}  // namespace autocor
