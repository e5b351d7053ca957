#include "host/process/workers.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>

#include "host/process/interrupted.h"
#include "host/process/signals.h"

namespace autocor::host {

namespace {

// The pages the process maps now, the first number of /proc/self/statm; 0
// when it cannot be read. Read with calls of its own, each made again when
// interrupted (a stream of the C library would take an interruption for a
// failure).
unsigned long mappedPages() noexcept {
    const int statm = uninterrupted([] { return ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC); });
    if (statm < 0) return 0;
    char text[64];
    const ssize_t length = uninterrupted([&] { return ::read(statm, text, sizeof text); });
    ::close(statm);
    unsigned long pages = 0;
    for (ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        pages = pages * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    return pages;
}

// Under a limit of the address space, the helpers that fit in it with a
// megabyte to spare for the rest of the run (a stack and its guard page
// each); without a limit, any number.
unsigned helpersThatFit() noexcept {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ~0u;
    const unsigned long pages = mappedPages();
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t used = pages * page + (std::uint64_t{1} << 20);
    if (pages == 0 || used >= limit.rlim_cur) return 0;
    return static_cast<unsigned>((limit.rlim_cur - used) / (helperStackBytes + page));
}

}  // namespace

HelperThreads::~HelperThreads() { join(); }

unsigned HelperThreads::processors() const noexcept {
    // In one call, where the process may run.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void HelperThreads::start(unsigned count, void (*work)(void*), void* argument) noexcept {
    if (threads_) return;
    count = std::min(count, helpersThatFit());
    if (count == 0) return;
    threads_.reset(new (std::nothrow) pthread_t[count]);
    if (!threads_) return;
    // The stacks in one mapping of our own, each above a guard page. The C
    // library hands the pages of the stacks it makes back to the system when
    // each thread ends, one call a thread, and each such call makes every
    // processor that runs the process flush its address translations (on a
    // virtual machine, a round of interrupts to all of them): with a dozen
    // helpers, milliseconds at the end of every lag loop. Our own stacks go
    // in one unmapping after the last join.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t slot = helperStackBytes + page;
    void* stacks = mmap(nullptr, count * slot, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stacks == MAP_FAILED) {
        threads_.reset();
        return;
    }
    stacks_ = stacks;
    stackSlot_ = slot;
    stacksBytes_ = count * slot;
    for (unsigned t = 0; t < count; ++t) {
        if (mprotect(static_cast<char*>(stacks) + t * slot, page, PROT_NONE) != 0) {
            count = t;
            break;
        }
    }
    planned_ = count;
    work_ = work;
    argument_ = argument;
    if (count == 0) return;
    // The first helper begins with the mask, and the others inherit it
    // from the first.
    const NewThreadMask mask(NewThreadMask::Faults::delivered);
    startHelper(0);
}

bool HelperThreads::startHelper(unsigned t) noexcept {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    char* low = static_cast<char*>(stacks_) + t * stackSlot_;
    const bool ok =
        pthread_attr_setstack(&attributes, low + stackSlot_ - helperStackBytes, helperStackBytes) == 0 &&
        createThread_(&threads_[t], &attributes, t == 0 ? &firstHelperMain : &helperMain, this) == 0;
    pthread_attr_destroy(&attributes);
    // Raised, never lowered: the first helper may have started more before
    // its own start is counted here.
    unsigned count = started_.load(std::memory_order_relaxed);
    while (ok && count < t + 1 && !started_.compare_exchange_weak(count, t + 1, std::memory_order_release)) {}
    return ok;
}

void* HelperThreads::firstHelperMain(void* argument) noexcept {
    auto& helpers = *static_cast<HelperThreads*>(argument);
    for (unsigned t = 1; t < helpers.planned_ && !helpers.stopping_.load(std::memory_order_acquire); ++t) {
        if (!helpers.startHelper(t)) break;
    }
    return helperMain(argument);
}

void* HelperThreads::helperMain(void* argument) noexcept {
    auto& helpers = *static_cast<HelperThreads*>(argument);
    helpers.work_(helpers.argument_);
    return nullptr;
}

void HelperThreads::join() noexcept {
    stopping_.store(true, std::memory_order_release);
    // The first helper ends only once it has started the others, or stopped
    // starting them.
    if (started_.load(std::memory_order_acquire) > 0) pthread_join(threads_[0], nullptr);
    for (unsigned t = 1; t < started_.load(std::memory_order_acquire); ++t)
        pthread_join(threads_[t], nullptr);
    started_.store(0, std::memory_order_relaxed);
    if (stacks_ != nullptr) {
        munmap(stacks_, stacksBytes_);
        stacks_ = nullptr;
    }
    threads_.reset();
    planned_ = 0;
    stopping_.store(false, std::memory_order_relaxed);
}

}  // namespace autocor::host
