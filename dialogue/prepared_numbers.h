// Texts of numbers made before they are shown: the running sums of a
// series whose values are known ahead of its reading loop, made into text
// at once on the helpers (host/process/shared_helpers.h), then taken one
// after the other as the lines show them. A number shown that is not the
// next prepared one, bit for bit, is made into text as it is shown, so the
// texts are those of formatNumber whatever was prepared.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "host/process/shared_helpers.h"
#include "number_text/number_text.h"

namespace autocor {

class PreparedNumbers {
public:
    // The texts of `values`, in their order, in place of any prepared
    // before; made on `helpers` (null: here). Without memory, none.
    void prepare(std::span<const float> values, host::PartsRunner* helpers) noexcept;
    // The text of `value` if it is the next prepared value, which is then
    // taken; null otherwise.
    const NumberText* take(float value) noexcept;

private:
    static void formatPart(void* numbers, std::size_t part) noexcept;

    std::vector<float> values_;
    std::vector<NumberText> texts_;
    std::size_t next_ = 0;
};

}  // namespace autocor
