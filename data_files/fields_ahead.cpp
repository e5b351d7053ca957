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
    FieldsAhead& a = *ahead;
    try {
        a.ends_.reserve(count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // With room for `count` fields of the longest length (address space,
    // most of it never touched) the texts never move, and each part is
    // parsed on the helpers as soon as it is cut; else once all are cut.
    bool early = true;
    try {
        a.texts_.reserve(count * fieldLimit);
    } catch (const std::bad_alloc&) {
        early = false;
    }
    a.numbers_.reset(new (std::nothrow) Parsed[count]);
    a.singles_.reset(new (std::nothrow) float[count]);
    if (!a.numbers_ || !a.singles_) {
        // The fields are parsed as they are handed on.
        a.numbers_.reset();
        a.singles_.reset();
        early = false;
    }
    a.textBase_ = a.texts_.data();
    a.endBase_ = a.ends_.data();
    host::BackgroundParts parsing(a.numbers_ ? helpers : nullptr, &FieldsAhead::parsePart, &a);
    Field field;
    while (a.ends_.size() < count) {
        // Room for the longest field first, so that a field once cut is kept.
        try {
            if (a.texts_.capacity() - a.texts_.size() < fieldLimit)
                a.texts_.reserve(std::max(a.texts_.capacity() * 2, a.texts_.size() + fieldLimit));
        } catch (const std::bad_alloc&) {
            break;
        }
        try {
            if (!reader.readField(blocks, field)) break;
        } catch (...) {
            a.failure_ = std::current_exception();
            break;
        }
        a.texts_.insert(a.texts_.end(), field.chars.data(), field.chars.data() + field.length);
        a.ends_.push_back(static_cast<std::uint32_t>(a.texts_.size()));
        if (early && a.ends_.size() % fieldsPerPart == 0) parsing.offer(a.ends_.size() / fieldsPerPart);
    }
    if (a.numbers_) {
        // The texts are where they will stay (they have not moved if parts
        // went early), and the last part is as long as the fields cut.
        if (!early) a.textBase_ = a.texts_.data();
        a.cutFields_.store(a.ends_.size(), std::memory_order_relaxed);
        parsing.offer((a.ends_.size() + fieldsPerPart - 1) / fieldsPerPart);
        parsing.complete();
    }
    return ahead;
}

std::string_view FieldsAhead::textOf(std::size_t i) const noexcept {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return {texts_.data() + start, ends_[i] - start};
}

// A part offered while the fields are cut is a whole part, and the last,
// offered once they are all cut, ends with them. Reads only what the
// cutting does not move: the texts and the ends of the fields cut.
void FieldsAhead::parsePart(void* ahead, std::size_t part) noexcept {
    auto& self = *static_cast<FieldsAhead*>(ahead);
    const std::size_t end = std::min(self.cutFields_.load(std::memory_order_relaxed), (part + 1) * fieldsPerPart);
    for (std::size_t i = part * fieldsPerPart; i < end; ++i) {
        const std::size_t start = i == 0 ? 0 : self.endBase_[i - 1];
        const ParsedNumber number = parseNumber({self.textBase_ + start, self.endBase_[i] - start});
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
    if (!numbers_) {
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
