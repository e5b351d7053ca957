// Array storage: the pool shared by the run's arrays and the text space, and
// the two steps of createArray.
//
// The pool is counted in 16-byte units. Arrays are placed one after another
// from its bottom; the text space (at most 64 KB, holding the records of open
// data files) sits above the last array and moves up when an array is added.
// When the room above the text space is too small for a new array, the text
// space gives up the missing amount from its free part for the rest of the
// run; when even that is not enough the array cannot be created (error 7).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/errors.h"

namespace autocor {

class ArrayPool {
public:
    static constexpr std::size_t unitBytes = 16;
    static constexpr std::size_t textSpaceLimit = 65536;
    // Four arrays of 65,532 bytes (4,096 units and 2 of bookkeeping each) and
    // a full text space.
    static constexpr std::size_t defaultCapacity = 4 * (4096 + 2) * unitBytes + textSpaceLimit;

    explicit ArrayPool(std::size_t capacityBytes = defaultCapacity);

    // Takes `units` units for an array and gives the address of the first;
    // nullptr when the pool cannot give them (nothing is changed then).
    float* takeArrayUnits(std::size_t units) noexcept;

    // Text space: takes or gives back `bytes` of its free part. takeText
    // returns false when the free part is too small.
    bool takeText(std::size_t bytes) noexcept;
    void giveText(std::size_t bytes) noexcept;

    // Empties the text space and forgets every array (start of a run).
    void reset() noexcept;

    std::size_t capacity() const noexcept { return capacity_; }
    std::size_t arrayBytes() const noexcept { return arrayBytes_; }
    std::size_t textSpaceSize() const noexcept { return textSize_; }
    std::size_t textUsed() const noexcept { return textUsed_; }

private:
    std::size_t capacity_;
    std::unique_ptr<float[]> memory_;  // the arrays' part is real memory; texts are only counted
    std::size_t arrayBytes_ = 0;
    std::size_t textSize_ = 0;
    std::size_t textUsed_ = 0;
};

// Descriptor of a one-dimensional array of singles.
struct ArrayDescriptor {
    float* data = nullptr;             // data location; null while not created
    std::uint8_t dimensionCount = 1;
    std::uint16_t elementCount = 0;
    std::uint16_t elementSize = 4;
    std::int16_t lowerBound = 0;
    std::int16_t upperBound = 0;

    bool created() const noexcept { return data != nullptr; }
};

// createArray, check step: raises 10 when the array exists already.
void checkArrayStep(const ArrayDescriptor& array);

// createArray, creation step, after the caller stored the bounds: element
// count modulo 65,536 (9 when upper < lower as unsigned 16-bit numbers), at
// most 65,535 bytes (7), units from the pool (7), every element +0.
void createArrayStep(ArrayDescriptor& array, ArrayPool& pool);

}  // namespace autocor
