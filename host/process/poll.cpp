/*
 * Packs a Watch into a poll call and sorts the answer into a Woken, consuming nothing from the
 * descriptors.
 */
#include "host/process/poll.h"

#include <poll.h>

#include <cerrno>

#include "host/process/signals.h"

namespace autocor::host {

Woken awaitAny(const Watch& watch) noexcept {
    // The indexes below rely on this order; poll skips a negative descriptor and leaves its
    // revents 0.
    pollfd watched[4] = {{watch.keys, POLLIN, 0},
                         {watch.frames, POLLOUT, 0},
                         {watch.file, watch.fileWrites ? short{POLLOUT} : short{POLLIN}, 0},
                         {watch.signals ? wakeDescriptor() : -1, POLLIN, 0}};
    Woken woken;
    if (::poll(watched, 4, watch.timeoutMs) < 0) {
        woken.interrupted = errno == EINTR || errno == EAGAIN;
        woken.failed = !woken.interrupted;
        if (woken.failed) woken.error = errno;
        return woken;
    }
    woken.keys = (watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    // poll reports POLLHUP, POLLERR and POLLNVAL unasked, so a descriptor that is not open also
    // counts as ready.
    woken.frames = watched[1].revents != 0;
    woken.file = watched[2].revents != 0;
    woken.signal = (watched[3].revents & POLLIN) != 0;
    return woken;
}

}  // namespace autocor::host
