// --all's keep-and-replay on its own: what is kept, what is replayed, and
// where the file is read again.
#include "data_files/kept_input.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"

namespace autocor {
namespace {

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
        for (std::size_t at = 0; at < c.read.size(); at += 4) kept.noteRead(1, c.read.substr(at, 4), 4);
        kept.startReplay();
        ASSERT_TRUE(kept.replaying());
        std::string all;
        KeptInput::Replayed last{};
        do {
            all += replayed(kept, 4, last);
            EXPECT_FALSE(last.readOn) << "whole blocks need nothing of the file";
        } while (kept.replaying() && last.count == 4);
        EXPECT_EQ(all, c.read) << "every byte kept, in order";
        EXPECT_EQ(kept.replaying(), c.stillReplaying);
        if (c.stillReplaying) {
            EXPECT_EQ(replayed(kept, 4, last), "") << "at its end the replay gives nothing more";
            EXPECT_FALSE(last.readOn);
        }
    }
}

TEST(KeptInput, AShortBlockAtTheEndOfTheKeptBytesIsFilledFromTheFile) {
    KeptInput kept;
    kept.opened(true, false);
    kept.noteRead(1, std::string("abcd"), 4);
    kept.startReplay();
    std::string block(6, '\0');
    const KeptInput::Replayed r = kept.replayInto(block);
    EXPECT_EQ(r.count, 4u);
    EXPECT_TRUE(r.readOn);
    EXPECT_FALSE(kept.replaying());
}

TEST(KeptInput, ARegularFileKeepsNothingAndTheLimitIsItsCause) {
    KeptInput file;
    file.opened(true, true);
    EXPECT_TRUE(file.rereadable());
    file.noteRead(1, std::string(KeptInput::wholeInputLimit, ' '), KeptInput::wholeInputLimit);
    file.noteRead(1, std::string(16, ' '), 16);  // nothing kept: no limit

    KeptInput pipe;
    pipe.opened(true, false);
    pipe.noteRead(3, std::string(KeptInput::wholeInputLimit, ' '), KeptInput::wholeInputLimit);
    try {
        pipe.noteRead(3, std::string(1, ' '), 1);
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
    read.noteRead(1, std::string(KeptInput::wholeInputLimit + 1, ' '), KeptInput::wholeInputLimit + 1);
}

}  // namespace
}  // namespace autocor
