// The one write-until-done loop: each policy against the tries a stream can
// give, one row each: what is written, how the writing ends, which try's
// status it keeps, and how often it waits and retries.
#include "host/files/whole_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace autocor::host {
namespace {

// Feeds the write loop scripted results and checks what it reports and how often it calls back.
// Small makers turn a byte count or an errno into a try; a row lists its tries in order, and the
// loop's writer hands them out one by one while a second callable counts the waits. Retries are
// counted in a global because the policy is given a plain function, which can't capture a local,
// so the count has to be zeroed before each row.
int retries = 0;
void countRetry() { ++retries; }

constexpr WritePolicy waiting = waitingForRoom;
constexpr WritePolicy ending = endingWithoutRoom;
// Ends when there is no room, as the rows for it show, and has countRetry called before an
// interrupted try is made again: two EINTRs give 2 retries, a lone EAGAIN gives 0.
constexpr WritePolicy endingAfterCheck{false, &countRetry};

TransferResult took(std::size_t count) { return writeTry(static_cast<long>(count), 0); }
TransferResult failedWith(int error) { return writeTry(-1, error); }
// Pairs an error with a positive count. In its row 1 byte is taken first, then 5 come with the
// error, and written must stay 1: bytes reported alongside a failure don't count.
TransferResult withDeviceError(std::size_t count) {
    return {SystemStatus{0, device::writeProtected, false, false, EROFS}, count};
}

TEST(WholeWrite, EachPolicyAgainstEachTry) {
    const struct {
        const char* what;
        const WritePolicy* policy;
        std::vector<TransferResult> tries;   // the bytes are "abcdef"
        std::size_t written;
        WriteEnd end;
        int hostError;    // of the status kept
        int waits;
        int retries;
    } rows[] = {
        {"all at once", &ending, {took(6)}, 6, WriteEnd::done, 0, 0, 0},
        {"in parts", &ending, {took(2), took(3), took(1)}, 6, WriteEnd::done, 0, 0, 0},
        {"more than asked counts as the rest", &ending, {took(9)}, 6, WriteEnd::done, 0, 0, 0},
        {"interrupted, made again", &ending, {took(1), failedWith(EINTR), took(5)}, 6, WriteEnd::done, 0, 0, 0},
        {"interrupted, the check first", &endingAfterCheck, {failedWith(EINTR), failedWith(EINTR), took(6)}, 6,
         WriteEnd::done, 0, 0, 2},
        {"no room, waited for", &waiting, {took(2), failedWith(EAGAIN), took(4)}, 6, WriteEnd::done, 0, 1, 0},
        {"no room, the end", &ending, {took(2), failedWith(EAGAIN)}, 2, WriteEnd::noRoom, EAGAIN, 0, 0},
        {"no room, the end after a check", &endingAfterCheck, {failedWith(EAGAIN)}, 0, WriteEnd::noRoom, EAGAIN, 0,
         0},
        {"a full medium (ENOSPC)", &waiting, {took(3), failedWith(ENOSPC)}, 3, WriteEnd::tookNothing, ENOSPC, 0, 0},
        {"a count of 0", &ending, {took(4), took(0)}, 4, WriteEnd::tookNothing, 0, 0, 0},
        {"a failure", &waiting, {took(1), failedWith(EIO)}, 1, WriteEnd::failed, EIO, 0, 0},
        {"a closed reader", &endingAfterCheck, {failedWith(EPIPE)}, 0, WriteEnd::failed, EPIPE, 0, 0},
        {"a device error on a write that took bytes", &waiting, {took(1), withDeviceError(5)}, 1, WriteEnd::failed,
         EROFS, 0, 0},
    };
    // Six bytes, so 2 + 3 + 1 finishes exactly, while a try claiming 9 must still give 6 written.
    const std::string bytes = "abcdef";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        retries = 0;
        int waits = 0;
        std::size_t next = 0;
        std::string seen;
        const WholeWrite done = writeUntilDone(
            bytes, *row.policy,
            [&](std::span<const char> rest) {
                seen.append(rest.data(), rest.size()).append("|");
                // Using at makes a try beyond the listed ones throw instead of reading past the
                // end; the check on next below catches a loop that stops early.
                return row.tries.at(next++);
            },
            [&] { ++waits; });
        EXPECT_EQ(done.written, row.written);
        EXPECT_EQ(done.end, row.end);
        EXPECT_EQ(done.status.hostError, row.hostError);
        EXPECT_EQ(waits, row.waits);
        EXPECT_EQ(retries, row.retries);
        EXPECT_EQ(next, row.tries.size()) << "every try made, none after the end";
    }
}

// A try is given the rest, from the first byte not taken.
TEST(WholeWrite, EachTryIsGivenTheRest) {
    std::vector<std::string> given;
    const TransferResult tries[] = {took(2), failedWith(EINTR), took(3), took(1)};
    std::size_t next = 0;
    writeUntilDone(std::string_view("abcdef"), endingWithoutRoom, [&](std::span<const char> rest) {
        given.emplace_back(rest.data(), rest.size());
        return tries[next++];
    });
    // Taking 2 leaves "cdef"; the interrupted try takes nothing, so "cdef" is offered again;
    // taking 3 leaves "f", and the last try finishes.
    EXPECT_EQ(given, (std::vector<std::string>{"abcdef", "cdef", "cdef", "f"}));
}

// The host's errno as a try: by the host's table for writes, the errno kept.
TEST(WholeWrite, AnErrnoAsATry) {
    EXPECT_TRUE(writeTry(-1, EINTR).status.interrupted);
    EXPECT_TRUE(writeTry(-1, EAGAIN).status.wouldWait);
    EXPECT_EQ(writeTry(-1, EAGAIN).status.hostError, EAGAIN);
    // The errno is still kept, which is how the full medium's row above can end as tookNothing
    // with ENOSPC rather than as failed.
    EXPECT_FALSE(writeTry(-1, ENOSPC).status.failed()) << "a full medium takes fewer bytes: no failure";
    EXPECT_EQ(writeTry(-1, EROFS).status.deviceError, device::writeProtected);
    EXPECT_TRUE(writeTry(-1, EPIPE).status.failed());
    EXPECT_EQ(writeTry(7, 0).count, 7u);
}

}  // namespace
}  // namespace autocor::host
