// The fields of a regular file cut ahead of the run's reads, and parsed on
// the helpers (host/process/shared_helpers.h) while the run has not yet
// asked for them.
//
// The cut is the file's own FieldReader reading its own blocks, so the
// fields, the reads made and the bytes consumed are those of the same
// number of readNumber calls: only the moment of the reads moves, before
// the first field is handed on. The fields are then handed on one at a
// time, in order, each with the text and the value parseNumber made of it
// (a pure function of the text, so where it ran does not matter).
//
// What ends the cut early keeps its place:
//  - the end of the data: once the fields before it are handed on, the
//    reader is at the end, and the next read meets it as it would have;
//  - a failure of a read (an error, a termination or a Break noticed
//    between blocks, whatever a read throws): it is thrown again in place
//    of the field that the read was for, once the fields before it are
//    handed on, and nothing after it is handed on;
//  - no memory for more fields: the fields cut so far are handed on, and
//    the reader goes on from where the cut stopped.
// A file of this kind has blocks only (FieldReader::Supply::wholeBlocks):
// a field is complete once cut, and nothing the run does between two reads
// changes what the reads bring.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "data_files/field_reader.h"
#include "host/process/shared_helpers.h"
#include "number_text/number_text.h"

namespace autocor {

class FieldsAhead {
public:
    struct CutField {
        std::string_view text;
        const ParsedNumber& number;
    };

    // Up to `count` fields cut by `reader` from `blocks` and parsed on
    // `helpers` (null: here). Null when there is no memory to hold them.
    static std::unique_ptr<FieldsAhead> cut(FieldReader& reader, BlockReader& blocks, std::size_t count,
                                            host::PartsRunner* helpers) noexcept;

    // Whether a field or the failure after them is still to come; once not,
    // the reader goes on from where the cut stopped.
    bool hasNext() const noexcept { return next_ < ends_.size() || failure_; }
    // The next field, while hasNext(); after the last, the failure that
    // ended the cut is thrown in place of the field it was met at.
    CutField next();
    // The values of the fields not yet handed on as singles are stored
    // (soft::toFloat: an infinity for a value beyond a single), made with
    // the parse; empty without the memory for them.
    std::span<const float> singlesAhead() const noexcept {
        if (!singles_) return {};
        return {singles_.get() + next_, ends_.size() - next_};
    }

private:
    FieldsAhead() = default;
    static void parsePart(void* ahead, std::size_t part) noexcept;
    std::string_view textOf(std::size_t i) const noexcept;

    std::vector<char> texts_;               // the fields' bytes, one after the other
    std::vector<std::uint32_t> ends_;       // where each field ends in texts_
    // What parseNumber made of each field, in half a ParsedNumber's room.
    struct Parsed {
        std::uint64_t significand;
        std::uint16_t signExponent;
        std::uint8_t used;        // at most fieldLimit
        bool rejected;
        bool trailing;
        Rejection rejection;
    };
    std::unique_ptr<Parsed[]> numbers_;     // for each field cut (none: no memory)
    std::unique_ptr<float[]> singles_;
    // For the parts on the helpers: the texts and ends as they stay, and
    // the fields cut (every field, for the last part; before it, whole
    // parts only are offered).
    const char* textBase_ = nullptr;
    const std::uint32_t* endBase_ = nullptr;
    std::atomic<std::size_t> cutFields_{static_cast<std::size_t>(-1)};
    std::exception_ptr failure_;            // what ended the cut, after the last field
    std::size_t next_ = 0;
    ParsedNumber parsed_;                   // the field handed on last
};

}  // namespace autocor
