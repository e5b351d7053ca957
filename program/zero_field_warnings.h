// The warnings of a batch run for the fields that are not wholly a number:
// a field read as 0 because it is not a number (a text that is rejected,
// more than 18 digits, an exponent out of range, a radix value beyond 16
// bits), an empty field (read as 0), and a field whose number ends before
// the field does (read in part: "1\t2" as 1, "3.5kg" as 3.5). One line for
// each of the first `shown`, then one line with the count of the rest. They
// are held until the end of the run, so that an error report stays first on
// standard error.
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
    // The input's name as it was found (the lines held keep the name they have).
    void renameInput(std::string_view input) noexcept { input_ = input; }

    // The field `ordinal` (1 up) with `text` was read as `number`. Returns
    // whether it is one that is warned of (and that --strict refuses).
    bool fieldRead(std::size_t ordinal, std::string_view text, const ParsedNumber& number);

    // Hands each line held (the words after "autocor: ", without a line
    // end) to `write`, in order, the count of the rest last; then none is
    // held. Memory the count line cannot get leaves that line out.
    template <class Write>
    void writeAll(Write&& write) noexcept {
        for (const std::string& warning : warnings_) write(std::string_view(warning));
        if (moreAsZero_ + moreInPart_ != 0) {
            try {
                write(std::string_view(moreFields(input_, moreAsZero_, moreInPart_)));
            } catch (const std::bad_alloc&) {}
        }
        warnings_.clear();
        moreAsZero_ = 0;
        moreInPart_ = 0;
    }

private:
    std::string_view input_;
    std::vector<std::string> warnings_;  // the first `shown`
    std::size_t moreAsZero_ = 0;         // after them: read as 0 (not numbers, empty)
    std::size_t moreInPart_ = 0;         // after them: read in part
};

}  // namespace autocor
