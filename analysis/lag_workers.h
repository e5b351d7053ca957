// The threads the lag engine computes on beside the calling thread. The
// engine plans the work and says how many helpers it wants; the host owns
// the threads, their stacks, their signal masks and the count of processors
// (host/process/workers.h), and the program hands them to the engine. A test gives
// workers of its own: one processor, starts that fail, a helper held up.
#pragma once

#include <cstdint>
#include <utility>

namespace autocor {

class LagWorkers {
public:
    // The processors this process may run on; at least 1.
    virtual unsigned processors() noexcept = 0;
    // Starts up to `count` helpers, each of which calls work(argument) once
    // and ends when it returns, and returns without waiting for them. The
    // host starts fewer, or none, when it cannot start more: no failure.
    // Called again only after join().
    virtual void start(unsigned count, void (*work)(void*), void* argument) noexcept = 0;
    // The helpers started so far; more may follow until join().
    virtual unsigned started() const noexcept = 0;
    // Starts no more, and returns once every helper started has returned
    // from its work; started() is 0 again.
    virtual void join() noexcept = 0;
    // Told of each block of lags as a thread takes it, before the thread
    // computes it: by a helper (in that helper's thread), or by the calling
    // thread. The host's workers take no notice; a test's hold a helper
    // here, as a loaded machine may put one aside, so that the calling
    // thread finds the helper's block late.
    virtual void blockTaken(std::uint32_t /*block*/, bool /*byHelper*/) noexcept {}
    // Told once the engine has posted the lag loop's work, which the
    // helpers started before may now take. Helpers that do other work of
    // the run until then (host/process/shared_helpers.h) go to it here.
    virtual void workPosted() noexcept {}

protected:
    ~LagWorkers() = default;
};

// The workers of a host object that has the same four calls
// (host::HelperThreads; host::SharedHelpers, which is told of workPosted
// too), which it holds and makes from `arguments`. Lets the
// program and the tests hand the host's threads to the engine without the
// analysis including the host.
template <class Threads>
class LagWorkersOf final : public LagWorkers {
public:
    template <class... Arguments>
    explicit LagWorkersOf(Arguments&&... arguments) : threads_(std::forward<Arguments>(arguments)...) {}

    unsigned processors() noexcept override { return threads_.processors(); }
    void start(unsigned count, void (*work)(void*), void* argument) noexcept override {
        threads_.start(count, work, argument);
    }
    unsigned started() const noexcept override { return threads_.started(); }
    void join() noexcept override { threads_.join(); }
    void workPosted() noexcept override {
        if constexpr (requires { threads_.workPosted(); }) threads_.workPosted();
    }
    // The threads themselves, for the other work the program gives them.
    Threads& threads() noexcept { return threads_; }

private:
    Threads threads_;
};

}  // namespace autocor
