// The host's errno in the terms of the run: the DOS error number and the
// critical device error of a failed call, or what a call that did not fail
// asks of its caller (made again, waited for). The table is in
// errno_status.cpp; the run maps the status to its code (codeOfStatus,
// runtime/errors.h).
#pragma once

#include <cstdint>

#include "host/files/file_system.h"

namespace autocor::host {

// The DOS error number and critical device error of a host errno, for the
// call that failed (see the table in errno_status.cpp).
enum class CallKind : std::uint8_t { open, create, seek, read, write, close, lock, truncate };
SystemStatus statusOfErrno(int error, CallKind call) noexcept;

}  // namespace autocor::host
