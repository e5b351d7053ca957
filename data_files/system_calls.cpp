#include "data_files/system_calls.h"

namespace autocor {

void SystemCalls::raiseOnFailure(const host::SystemStatus& status, std::int16_t fileNumber) {
    if (!status.failed()) return;
    raiseError(systemErrorCode(status.dosError), FailureCause::ofDataFile(fileNumber, status.hostError));
}

void SystemCalls::close(host::FileHandle handle) noexcept {
    pendingDeviceError_ = host::noDeviceError;
    pendingDeviceError_ = fileSystem_.close(handle).deviceError;
}

}  // namespace autocor
