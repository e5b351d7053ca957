#include "data_files/file_transfers.h"

#include <algorithm>

namespace autocor {

// One block from the file. A regular file gives it in one read, a short
// count being its end. Any other file gives what its writer has written so
// far: its reads are gathered until the block is full or a read brings
// nothing, the end. A kept input keeps the bytes too.
std::size_t FileTransfers::readFromHandle(FileRecord& file, std::span<char> block) {
    std::size_t count = 0;
    const auto read = [&](std::span<char> into) {
        const host::TransferResult result =
            calls_.call(file.fileNumber, [&] { return fileSystem_.read(file.handle, into); });
        SystemCalls::raiseOnFailure(result.status, file.fileNumber);
        return result;
    };
    if (!file.mayWait) {
        waits_.betweenSteps(host::Access::read);
        count = std::min(read(block).count, block.size());
    } else {
        while (count < block.size()) {
            waits_.awaitFile(file.handle, host::Access::read);
            const std::span<char> rest = block.subspan(count);
            const host::TransferResult result = read(rest);
            if (result.status.wouldWait) continue;
            if (result.count == 0) break;
            count += std::min(result.count, rest.size());
        }
    }
    file.kept.noteRead(file.fileNumber, block.first(count), block.size());
    return count;
}

std::size_t FileTransfers::readBlock(FileRecord& file, std::span<char> block) {
    if (!file.kept.replaying()) return readFromHandle(file, block);
    const KeptInput::Replayed replayed = file.kept.replayInto(block);
    if (!replayed.readOn) return replayed.count;
    return replayed.count + readFromHandle(file, block.subspan(replayed.count));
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
