#include "host/process/shared_helpers.h"

namespace autocor::host {

bool PartQueue::takeOne() noexcept {
    std::size_t part = next_.load(std::memory_order_relaxed);
    do {
        if (part >= offered_.load(std::memory_order_acquire)) return false;
    } while (!next_.compare_exchange_weak(part, part + 1, std::memory_order_relaxed));
    part_(argument_, part);
    done_.fetch_add(1, std::memory_order_release);
    done_.notify_all();
    return true;
}

BackgroundParts::BackgroundParts(PartsRunner* runner, PartQueue::Part part, void* argument) noexcept
    : runner_(runner), queue_(part, argument) {
    if (runner_ != nullptr) runner_->enter(queue_);
}

BackgroundParts::~BackgroundParts() {
    complete();
    if (runner_ != nullptr) runner_->leave(queue_);
}

void BackgroundParts::offer(std::size_t count) noexcept {
    const std::size_t before = queue_.offered_.load(std::memory_order_relaxed);
    if (count <= before) return;
    queue_.offered_.store(count, std::memory_order_release);
    if (runner_ != nullptr) runner_->offer(queue_, count - before);
}

void BackgroundParts::complete() noexcept {
    while (queue_.takeOne()) {
    }
    const auto offered = static_cast<std::uint32_t>(queue_.offered_.load(std::memory_order_relaxed));
    for (std::uint32_t done = queue_.done_.load(std::memory_order_acquire); done < offered;
         done = queue_.done_.load(std::memory_order_acquire)) {
        queue_.done_.wait(done, std::memory_order_acquire);
    }
}

SharedHelpers::~SharedHelpers() { join(); }

void SharedHelpers::start(unsigned count, void (*work)(void*), void* argument) noexcept {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        work_ = work;
        workArgument_ = argument;
        working_ = false;
    }
    threads_.start(count, &SharedHelpers::helperMain, this);
}

void SharedHelpers::workPosted() noexcept {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        working_ = true;
    }
    offered_.notify_all();
}

void SharedHelpers::join() noexcept {
    workPosted();
    threads_.join();
}

void SharedHelpers::enter(PartQueue& queue) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (PartQueue*& slot : queues_) {
        if (slot == nullptr) {
            slot = &queue;
            return;
        }
    }
    // No slot free: the calling thread does the queue's parts itself.
}

// The parts are counted before the lock is taken, so that a helper about
// to sleep has seen them or is woken; a helper is woken for each part up to
// those asleep.
void SharedHelpers::offer(PartQueue& /*queue*/, std::size_t added) noexcept {
    unsigned asleep = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        asleep = asleep_;
    }
    for (std::size_t i = 0; i < added && i < asleep; ++i) offered_.notify_one();
}

void SharedHelpers::leave(PartQueue& queue) noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    for (PartQueue*& slot : queues_) {
        if (slot == &queue) slot = nullptr;
    }
    left_.wait(lock, [&] { return queue.users_ == 0; });
}

bool SharedHelpers::helpersServe() const noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !working_ && threads_.started() > 0;
}

PartQueue* SharedHelpers::queueWithPart() const noexcept {
    for (PartQueue* queue : queues_) {
        if (queue != nullptr && queue->hasPart()) return queue;
    }
    return nullptr;
}

// A helper: the parts offered, as long as there are some, then the engine's
// work once it is posted. A queue is left only under the lock, and a queue
// that is left waits until no helper is inside it.
void SharedHelpers::helperMain(void* argument) noexcept {
    auto& shared = *static_cast<SharedHelpers*>(argument);
    std::unique_lock<std::mutex> lock(shared.mutex_);
    for (;;) {
        if (shared.working_) break;
        if (PartQueue* queue = shared.queueWithPart()) {
            ++queue->users_;
            lock.unlock();
            while (queue->takeOne()) {
            }
            lock.lock();
            if (--queue->users_ == 0) shared.left_.notify_all();
            continue;
        }
        ++shared.asleep_;
        shared.offered_.wait(lock);
        --shared.asleep_;
    }
    void (*const work)(void*) = shared.work_;
    void* const workArgument = shared.workArgument_;
    lock.unlock();
    if (work != nullptr) work(workArgument);
}

}  // namespace autocor::host
