// A system call made again while a signal interrupts it (EINTR is no
// failure), for the calls whose interruption no caller answers: a look at a
// name, a directory's listing, a descriptor's status or flags, a byte to a
// pipe. What a signal asks for is noted by its handler and read at the
// program's next wait (poll.h), so making the call again loses nothing. The
// data files' calls go through their own protocol instead
// (data_files/system_calls.h), which looks at a request to end between tries.
#pragma once

#include <cerrno>
#include <type_traits>

namespace autocor::host {

// `call()`, made again while it fails with EINTR; its last result. A call
// fails when it gives a negative number or a null pointer, errno set: the
// errno it left is there on return.
template <class Call>
auto uninterrupted(Call call) noexcept(noexcept(call())) {
    for (;;) {
        auto result = call();
        bool failed = false;
        if constexpr (std::is_pointer_v<decltype(result)>) {
            failed = result == nullptr;
        } else {
            failed = result < 0;
        }
        if (!failed || errno != EINTR) return result;
    }
}

}  // namespace autocor::host
