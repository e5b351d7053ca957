// Shared by the data-file tests: a scratch directory seen through the real
// file system and a fault injector in front of it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "host/files/posix_file_system.h"
#include "tests/support/file_system_faults.h"
#include "host/process/signals.h"
#include "runtime/array_storage.h"
#include "runtime/errors.h"
#include "tests/host/files/file_system_scratch.h"
#include "data_files/data_files.h"

namespace autocor::testing {

// The code the operation raised, or 0 when it returned.
inline ErrorCode codeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const RunFailure& failure) {
        return failure.code;
    }
    return code::none;
}

// The record the operation raised, or none when it returned.
inline std::optional<RunFailure> failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const RunFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

class DataFilesTest : public ::testing::Test {
protected:
    ~DataFilesTest() override { host::clearRequests(); }

    ScratchDirectory scratch;
    host::PosixFileSystem real{scratch.path()};
    host::FaultInjectingFileSystem faults{real};
    ArrayPool pool;
    DataFiles files{faults, pool};
};

inline host::SystemStatus dosFailure(std::uint16_t dosError) { return {dosError, host::noDeviceError, false}; }
inline host::SystemStatus deviceFailure(std::int8_t deviceError) {
    return {host::dos::generalFailure, deviceError, false};
}
inline host::SystemStatus deviceSignalled(std::int8_t deviceError) { return {0, deviceError, false}; }
inline host::SystemStatus interrupted() { return {0, host::noDeviceError, true}; }
inline host::SystemStatus wouldWait() { return {0, host::noDeviceError, false, true}; }

}  // namespace autocor::testing
