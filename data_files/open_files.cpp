/*
 * Keeps the open files in a vector of owning pointers, searched by file number from the oldest on.
 * The records live on the heap, so a reference from lookUp or add stays valid while the vector
 * grows or other files are taken out, until its own record is destroyed.
 */
#include "data_files/open_files.h"

#include "runtime/errors.h"

namespace autocor {

bool OpenFiles::contains(std::int16_t fileNumber) const noexcept {
    for (const auto& file : files_) {
        if (file->fileNumber == fileNumber) return true;
    }
    return false;
}

FileRecord& OpenFiles::lookUp(std::int16_t fileNumber) {
    for (const auto& file : files_) {
        if (file->fileNumber == fileNumber) return *file;
    }
    raiseError(code::badFileMode, FailureCause::ofDataFile(fileNumber));
}

FileRecord& OpenFiles::lookUpForWriting(std::int16_t fileNumber) {
    FileRecord& file = lookUp(fileNumber);
    if (file.mode == FileMode::input || file.mode == FileMode::binary) {
        raiseError(code::badFileMode, FailureCause::ofDataFile(fileNumber));
    }
    return file;
}

std::vector<ReadFile> OpenFiles::readFiles() const {
    std::vector<ReadFile> reading;
    for (const auto& file : files_) {
        if (file->mode == FileMode::input || file->mode == FileMode::record) {
            reading.push_back({file->fileNumber, file->handle});
        }
    }
    return reading;
}

FileRecord& OpenFiles::add(std::unique_ptr<FileRecord> file) {
    files_.push_back(std::move(file));
    return *files_.back();
}

// The list must not be empty: back() and pop_back() are undefined then.
std::unique_ptr<FileRecord> OpenFiles::takeNewest() noexcept {
    std::unique_ptr<FileRecord> file = std::move(files_.back());
    files_.pop_back();
    return file;
}

// The list must not be empty. Erasing the front moves the others down one place, so their opening
// order holds.
std::unique_ptr<FileRecord> OpenFiles::takeOldest() noexcept {
    std::unique_ptr<FileRecord> file = std::move(files_.front());
    files_.erase(files_.begin());
    return file;
}

}  // namespace autocor
