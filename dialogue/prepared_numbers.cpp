#include "dialogue/prepared_numbers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>

namespace autocor {

namespace {

// The numbers made into text in parts of this many.
constexpr std::size_t numbersPerPart = 512;

}  // namespace

void PreparedNumbers::prepare(std::span<const float> values, host::PartsRunner* helpers) noexcept {
    values_.clear();
    texts_.clear();
    next_ = 0;
    try {
        values_.assign(values.begin(), values.end());
        texts_.resize(values.size());
    } catch (const std::bad_alloc&) {
        values_.clear();
        texts_.clear();
        return;
    }
    host::BackgroundParts formatting(helpers, &PreparedNumbers::formatPart, this);
    formatting.offer((values_.size() + numbersPerPart - 1) / numbersPerPart);
    formatting.complete();
}

// A number without a text (an infinity, a NaN) is never prepared: its
// text stays empty and it is never taken.
void PreparedNumbers::formatPart(void* numbers, std::size_t part) noexcept {
    auto& self = *static_cast<PreparedNumbers*>(numbers);
    const std::size_t end = std::min(self.values_.size(), (part + 1) * numbersPerPart);
    for (std::size_t i = part * numbersPerPart; i < end; ++i) {
        if (const std::optional<NumberText> text = formatNumber(self.values_[i])) self.texts_[i] = *text;
    }
}

const NumberText* PreparedNumbers::take(float value) noexcept {
    if (next_ >= values_.size() || std::bit_cast<std::uint32_t>(values_[next_]) != std::bit_cast<std::uint32_t>(value) ||
        texts_[next_].length == 0) {
        return nullptr;
    }
    return &texts_[next_++];
}

}  // namespace autocor
