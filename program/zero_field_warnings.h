// The warnings of a batch run for the fields read as 0: one line for each
// field that is not empty and was read as 0 because it is not a number (a
// text that is rejected, more than 18 digits, an exponent out of range, a
// radix value beyond 16 bits), the first `shown` of them, then one line
// with the count of the rest. They are held until the end of the run, so
// that an error report stays first on standard error.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "number_text/number_text.h"
#include "program/error_words.h"

namespace autocor {

class ZeroFieldWarnings {
public:
    static constexpr std::size_t shown = 5;

    // `input`: the input's name as shown; it must outlive the warnings.
    explicit ZeroFieldWarnings(std::string_view input) noexcept : input_(input) {}

    // The field `ordinal` (1 up) with `text` was read as `number`. Returns
    // whether it is one that is warned of.
    bool fieldRead(std::size_t ordinal, std::string_view text, const ParsedNumber& number);

    // Hands each line held (the words after "autocor: ", without a line
    // end) to `write`, in order, the count of the rest last; then none is
    // held. Memory the count line cannot get leaves that line out.
    template <class Write>
    void writeAll(Write&& write) noexcept {
        for (const std::string& warning : warnings_) write(std::string_view(warning));
        if (readAsZero_ > warnings_.size()) {
            try {
                write(std::string_view(moreZeroFields(input_, readAsZero_ - warnings_.size())));
            } catch (const std::bad_alloc&) {}
        }
        warnings_.clear();
        readAsZero_ = 0;
    }

private:
    std::string_view input_;
    std::vector<std::string> warnings_;  // the first `shown`
    std::size_t readAsZero_ = 0;         // every field read as 0 that is not empty
};

}  // namespace autocor
