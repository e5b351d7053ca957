// The keep-and-replay of a batch run's --all: countFields counts the fields
// of an input up to its data end and puts the file back at its start. A
// regular file opened by name is read again from its start; any other input
// (a pipe, a FIFO, a device, the standard input) is read once: the blocks
// read while counting are kept in memory, at most wholeInputLimit bytes
// (else error 7), and read from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace autocor {

class KeptInput {
public:
    // What 16,383 fields of 255 bytes and a separator each take.
    static constexpr std::size_t wholeInputLimit = 16383 * 256;

    // An input file was opened: a regular file opened by name (`rereadable`)
    // is read again, any other input keeps its blocks from the first.
    void opened(bool input, bool rereadable);
    bool rereadable() const noexcept { return rereadable_; }
    bool replaying() const noexcept { return replaying_; }

    // A read brought `bytes`, the end of the file when `atEnd`. While
    // keeping, the bytes are kept; past wholeInputLimit, error 7 for the
    // file `fileNumber`, with the limit as its cause.
    void noteRead(std::int16_t fileNumber, std::span<const char> bytes, bool atEnd);
    // The first field is read: nothing more is kept (countFields reads on).
    void stopKeeping() noexcept { kept_.reset(); }
    // Counted: a rereadable file is read again from its start, which the
    // caller seeks to; any other is replayed from what was kept.
    void rewound() noexcept { reachedEnd_ = false; }
    void startReplay();

    struct Replayed {
        std::size_t count;  // bytes given from memory
        bool readOn;        // none left: the file is read on where they stopped
    };
    // The next kept bytes into `block`, while replaying; a block may be
    // short, as a stream's are. Once they are used up, every later block is
    // empty (the end) if they went up to the end (a terminal would wait for
    // more), else the file is read on where they stopped.
    Replayed replayInto(std::span<char> block) noexcept;

private:
    bool rereadable_ = false;
    // Kept until the first field is read; once counted, they are read from
    // memory, then from the file should the count have stopped short of its end.
    std::optional<std::vector<char>> kept_;
    bool reachedEnd_ = false;  // a read brought the end of the file
    std::vector<char> replay_;
    std::size_t replayNext_ = 0;
    bool replaying_ = false;
};

}  // namespace autocor
