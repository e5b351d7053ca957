/*
 * Carves arrays from the bottom of one pool, shrinking the text space above them when room runs
 * out. createArrayStep sets the data pointer last, so a failed creation leaves the descriptor's
 * pointer as it was. No array is given back singly: reset reclaims all blocks at once and leaves
 * descriptors untouched.
 */
#include "runtime/array_storage.h"

#include <algorithm>

namespace autocor {

ArrayPool::ArrayPool(std::size_t capacityBytes)
    : capacity_(capacityBytes / unitBytes * unitBytes),
      memory_(std::make_unique<float[]>(capacity_ / sizeof(float))) {
    reset();
}

void ArrayPool::reset() noexcept {
    arrayBytes_ = 0;
    textSize_ = std::min(textSpaceLimit, capacity_);
    textUsed_ = 0;
}

float* ArrayPool::takeArrayUnits(std::size_t units) noexcept {
    if (units > capacity_ / unitBytes) return nullptr;
    const std::size_t block = units * unitBytes;
    // Cannot wrap, as arrayBytes_ + textSize_ stays within capacity_. With no room left, a
    // 160-byte block cuts a 65,536-byte text space to 65,376.
    const std::size_t room = capacity_ - arrayBytes_ - textSize_;
    if (block > room) {
        const std::size_t missing = block - room;
        if (missing > textSize_ - textUsed_) return nullptr;
        textSize_ -= missing;
    }
    float* start = memory_.get() + arrayBytes_ / sizeof(float);
    arrayBytes_ += block;
    return start;
}

bool ArrayPool::takeText(std::size_t bytes) noexcept {
    if (bytes > textSize_ - textUsed_) return false;
    textUsed_ += bytes;
    return true;
}

void ArrayPool::giveText(std::size_t bytes) noexcept {
    textUsed_ -= std::min(bytes, textUsed_);
}

void checkArrayStep(const ArrayDescriptor& array) {
    if (array.created()) raiseError(code::arrayCreatedTwice);
}

void createArrayStep(ArrayDescriptor& array, ArrayPool& pool) {
    const auto upper = static_cast<std::uint16_t>(array.upperBound);
    const auto lower = static_cast<std::uint16_t>(array.lowerBound);
    // Unsigned, so bounds -1 to 5 compare as 65,535 and 5 and raise 9.
    if (upper < lower) raiseError(code::boundsOutOfOrder);
    // Bounds 0 to -1 span 65,536 elements, which wraps to 0.
    const auto count = static_cast<std::uint16_t>(upper - lower + 1);  // modulo 65,536
    array.elementCount = count;
    const std::size_t bytes = std::size_t{count} * array.elementSize;
    if (bytes > 65535) raiseError(code::outOfMemory);
    const std::size_t units = (bytes + ArrayPool::unitBytes - 1) / ArrayPool::unitBytes;
    float* block = pool.takeArrayUnits(units + 2);
    if (block == nullptr) raiseError(code::outOfMemory);
    // One unit of bookkeeping before the elements and one after them.
    float* elements = block + ArrayPool::unitBytes / sizeof(float);
    // Needed because blocks taken again after a reset still hold old values.
    std::fill_n(elements, units * ArrayPool::unitBytes / sizeof(float), 0.0f);
    array.data = elements;
}

}  // namespace autocor
