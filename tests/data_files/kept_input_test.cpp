// --all's keep-and-replay on its own: what is kept, what is replayed, and
// where the file is read again.
#include "data_files/kept_input.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"

namespace autocor {
namespace {

// Offers a block of blockBytes and returns just the bytes the replay filled in. The whole result
// goes out through last, so the caller can check count and readOn as well.
std::string replayed(KeptInput& kept, std::size_t blockBytes, KeptInput::Replayed& last) {
    std::string block(blockBytes, '\0');
    last = kept.replayInto(block);
    return block.substr(0, last.count);
}

TEST(KeptInput, AnInputReadOnceIsReplayedFromMemory) {
    const struct {
        const char* what;
        std::string read;  // read while counting, in blocks of 4
        bool stillReplaying;
    } cases[] = {
        {"kept to its end (a short block): nothing is read again", "abcdefg", true},
        {"all of it in one block, to its end", "ab", true},
        {"the count stopped short: the file is read on", "abcdefgh", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeptInput kept;
        kept.opened(true, false);
        EXPECT_FALSE(kept.rereadable());
        // Feeds the text in blocks of 4 and flags a shorter one as the end: "abcdefg" goes in as
        // "abcd" and a final "efg", while "abcdefgh" makes two full blocks, so its end was not
        // seen and the replay has to hand over to the file.
        for (std::size_t at = 0; at < c.read.size(); at += 4) {
            const std::string block = c.read.substr(at, 4);
            kept.noteRead(1, block, block.size() < 4);
        }
        kept.startReplay();
        ASSERT_TRUE(kept.replaying());
        std::string all;
        KeptInput::Replayed last{};
        for (;;) {
            all += replayed(kept, 4, last);
            // Leaves before readOn is checked, because the empty result is the one that may ask
            // for the file.
            if (last.count == 0) break;
            EXPECT_FALSE(last.readOn) << "kept bytes need nothing of the file";
        }
        EXPECT_EQ(all, c.read) << "every byte kept, in order";
        EXPECT_EQ(kept.replaying(), c.stillReplaying);
        EXPECT_EQ(last.readOn, !c.stillReplaying) << "used up: the end, or the file read on";
        if (c.stillReplaying) {
            EXPECT_EQ(replayed(kept, 4, last), "") << "at its end the replay gives nothing more";
            EXPECT_FALSE(last.readOn);
        }
    }
}

TEST(KeptInput, AStreamsPiecesAreKeptUntilTheReadOfNoBytes) {
    // A stream's short reads are not its end: only a read of 0 bytes is.
    KeptInput kept;
    kept.opened(true, false);
    kept.noteRead(1, std::string("ab"), false);
    kept.noteRead(1, std::string("c"), false);
    kept.startReplay();
    // Six bytes of room for three kept ones: the two pieces come back joined in one replay.
    std::string block(6, '\0');
    KeptInput::Replayed r = kept.replayInto(block);
    EXPECT_EQ(block.substr(0, r.count), "abc");
    EXPECT_FALSE(r.readOn);
    r = kept.replayInto(block);
    EXPECT_EQ(r.count, 0u);
    EXPECT_TRUE(r.readOn) << "the end was not read: the stream is read on";
    EXPECT_FALSE(kept.replaying());
}

TEST(KeptInput, ARegularFileKeepsNothingAndTheLimitIsItsCause) {
    KeptInput file;
    file.opened(true, true);
    EXPECT_TRUE(file.rereadable());
    // Fills the limit exactly, so the 16 bytes of the next call would pass it if a rereadable
    // input were counted.
    file.noteRead(1, std::string(KeptInput::wholeInputLimit, ' '), false);
    file.noteRead(1, std::string(16, ' '), false);  // nothing kept: no limit

    KeptInput pipe;
    pipe.opened(true, false);
    // Exactly the limit is still accepted; the single byte after it raises the error, which names
    // file 3 as given to noteRead.
    pipe.noteRead(3, std::string(KeptInput::wholeInputLimit, ' '), false);
    try {
        pipe.noteRead(3, std::string(1, ' '), false);
        ADD_FAILURE() << "the limit passed without an error";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.code, code::outOfMemory);
        EXPECT_EQ(failure.cause.subject, FailureCause::Subject::dataFile);
        EXPECT_EQ(failure.cause.fileNumber, 3);
        EXPECT_EQ(failure.cause.limitPassed, KeptInput::wholeInputLimit);
    }
    // Once the first field is read, nothing more is kept.
    KeptInput read;
    read.opened(true, false);
    read.stopKeeping();
    // One byte over the limit in a single call: it would throw had stopKeeping not come first.
    read.noteRead(1, std::string(KeptInput::wholeInputLimit + 1, ' '), false);
}

}  // namespace
}  // namespace autocor
