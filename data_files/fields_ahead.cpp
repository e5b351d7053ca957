#include "data_files/fields_ahead.h"

#include <algorithm>
#include <new>

namespace autocor {

namespace {

static_assert(fieldLimit <= 255, "a field's characters used fit in a byte");

// The fields parsed in parts of this many.
constexpr std::size_t fieldsPerPart = 512;

}  // namespace

std::unique_ptr<FieldsAhead> FieldsAhead::cut(FieldReader& reader, BlockReader& blocks, std::size_t count,
                                              host::PartsRunner* helpers) noexcept {
    std::unique_ptr<FieldsAhead> ahead(new (std::nothrow) FieldsAhead);
    if (!ahead) return nullptr;
    try {
        ahead->ends_.reserve(count);
        ahead->texts_.reserve(count * 16);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    Field field;
    while (ahead->ends_.size() < count) {
        // Room for the longest field first, so that a field once cut is kept.
        try {
            if (ahead->texts_.capacity() - ahead->texts_.size() < fieldLimit)
                ahead->texts_.reserve(std::max(ahead->texts_.capacity() * 2, ahead->texts_.size() + fieldLimit));
        } catch (const std::bad_alloc&) {
            break;
        }
        try {
            if (!reader.readField(blocks, field)) break;
        } catch (...) {
            ahead->failure_ = std::current_exception();
            break;
        }
        ahead->texts_.insert(ahead->texts_.end(), field.chars.data(), field.chars.data() + field.length);
        ahead->ends_.push_back(static_cast<std::uint32_t>(ahead->texts_.size()));
    }
    try {
        ahead->numbers_.resize(ahead->ends_.size());
        ahead->singles_.resize(ahead->ends_.size());
    } catch (const std::bad_alloc&) {
        // The fields are cut and their reads made: they are parsed as they
        // are handed on.
        ahead->numbers_.clear();
        ahead->singles_.clear();
        return ahead;
    }
    const std::size_t parts = (ahead->ends_.size() + fieldsPerPart - 1) / fieldsPerPart;
    host::BackgroundParts parsing(helpers, &FieldsAhead::parsePart, ahead.get());
    parsing.offer(parts);
    parsing.complete();
    return ahead;
}

std::string_view FieldsAhead::textOf(std::size_t i) const noexcept {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return {texts_.data() + start, ends_[i] - start};
}

void FieldsAhead::parsePart(void* ahead, std::size_t part) noexcept {
    auto& self = *static_cast<FieldsAhead*>(ahead);
    const std::size_t end = std::min(self.ends_.size(), (part + 1) * fieldsPerPart);
    for (std::size_t i = part * fieldsPerPart; i < end; ++i) {
        const ParsedNumber number = parseNumber(self.textOf(i));
        self.numbers_[i] = {number.value.significand, number.value.signExponent,
                            static_cast<std::uint8_t>(number.used), number.rejected, number.trailing,
                            number.rejection};
        self.singles_[i] = soft::toFloat(number.value);
    }
}

FieldsAhead::CutField FieldsAhead::next() {
    if (next_ == ends_.size()) {
        const std::exception_ptr failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
    const std::size_t i = next_++;
    if (numbers_.empty()) {
        // Without the memory for the values, each is parsed as it is handed on.
        parsed_ = parseNumber(textOf(i));
        return {textOf(i), parsed_};
    }
    const Parsed& number = numbers_[i];
    parsed_ = {{number.significand, number.signExponent}, number.used, number.rejected, number.trailing,
               number.rejection};
    return {textOf(i), parsed_};
}

}  // namespace autocor
