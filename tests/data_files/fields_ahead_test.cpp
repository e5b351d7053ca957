// A regular file's fields read ahead (data_files/fields_ahead.h): every
// readNumber after readFieldsAhead gives what it gives without it, the
// value, the field's cause, the watcher's call, the failure and the calls
// to the file system, in the same order; the parse on helper threads
// included. Streams, tables and files already read are left as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data_files/fields_ahead.h"
#include "host/process/shared_helpers.h"
#include "number_text/number_text.h"
#include "tests/data_files/data_files_support.h"
#include "tests/support/bits.h"

namespace autocor::testing {
namespace {

using host::CallKind;

const std::string digits300(300, '7');

// What the files are, each tried with counts ahead below, at and beyond its fields.
const struct {
    const char* what;
    std::string bytes;
} inputs[] = {
    {"commas and line ends", "1,2.5,-3\r\n4e2 5\r\n\r\n6,,7"},
    {"a field across the first block", std::string(126, ' ') + "12345,6,7"},
    {"fields that are no numbers", "x, 1e999 ,&H10,\t5,12abc"},
    {"300 digits cut in two", digits300 + ",1"},
    {"a byte 26 in the middle", "1,2\x1a" "3,4"},
    {"blanks only", "    "},
    {"empty", ""},
    {"many blocks", [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += std::to_string(i * 37 % 1001) + (i % 8 == 7 ? "\r\n" : ",");
         return s;
     }()},
};

// What a readNumber gave: its value or its failure, its field's cause, and
// what the watcher was told.
struct Read {
    std::uint64_t valueBits = 0;
    std::uint16_t valueExponent = 0;
    ErrorCode code = code::none;
    std::size_t ordinal = 0;
    std::string causeText;
    std::string watchedText;
    bool operator==(const Read&) const = default;
};

struct Watcher final : FieldWatcher {
    void fieldRead(std::int16_t, std::size_t ordinal, std::string_view text, const ParsedNumber&) override {
        last = std::to_string(ordinal) + ":" + std::string(text);
    }
    std::string last;
};

// Helpers that serve, whose parts all fall to the calling thread.
struct ThisThreadOnly final : host::PartsRunner {
    void enter(host::PartQueue&) noexcept override {}
    void offer(host::PartQueue&, std::size_t) noexcept override {}
    void leave(host::PartQueue&) noexcept override {}
    bool helpersServe() const noexcept override { return true; }
};
ThisThreadOnly thisThread;

struct Outcome {
    std::vector<Read> reads;
    std::vector<host::FaultInjectingFileSystem::Call> calls;
};

class FieldsAheadTest : public DataFilesTest {
protected:
    // `reads` readNumber calls on file 1 holding `bytes`, after the fields
    // ahead for `ahead` of them (0: none asked), with the nth read of the
    // file system failing with EIO where `failingRead` is given.
    Outcome readAll(const std::string& bytes, std::size_t ahead, std::size_t reads,
                    std::optional<unsigned> failingRead = std::nullopt, host::PartsRunner* helpers = &thisThread) {
        ScratchDirectory dir;
        host::PosixFileSystem realFiles{dir.path()};
        host::FaultInjectingFileSystem injector{realFiles};
        ArrayPool arrays;
        DataFiles local{injector, arrays};
        Watcher watcher;
        local.watchFields(&watcher);
        local.shareHelpers(helpers);
        dir.put("autocor.dat", bytes);
        if (failingRead) injector.inject(CallKind::read, *failingRead, deviceFailure(host::device::generalFailure));
        Outcome out;
        const std::optional<RunFailure> opened = failureOf([&] { local.openDataFile("I", 1, "autocor.dat", 128); });
        if (opened) {
            Read failed;
            failed.code = opened->code;
            out.reads.push_back(failed);
            out.calls = injector.calls();
            return out;
        }
        local.readFieldsAhead(1, ahead);
        for (std::size_t i = 0; i < reads; ++i) {
            Read read;
            FailureCause cause;
            watcher.last.clear();
            try {
                const soft::Extended value = local.readNumber(1, &cause);
                read.valueBits = value.significand;
                read.valueExponent = value.signExponent;
                read.ordinal = cause.fieldOrdinal;
                read.causeText = std::string(cause.field());
            } catch (const RunFailure& failure) {
                read.code = failure.code;
            }
            read.watchedText = watcher.last;
            out.reads.push_back(read);
            if (read.code != code::none) break;   // the run ends at its first failure
        }
        out.calls = injector.calls();
        return out;
    }
};

void expectSameCalls(const Outcome& a, const Outcome& b, const std::string& label) {
    ASSERT_EQ(a.calls.size(), b.calls.size()) << label;
    for (std::size_t i = 0; i < a.calls.size(); ++i) {
        EXPECT_EQ(a.calls[i].kind, b.calls[i].kind) << label << " call " << i;
        EXPECT_EQ(a.calls[i].size, b.calls[i].size) << label << " call " << i;
    }
}

TEST_F(FieldsAheadTest, EveryReadAsWithoutTheFieldsAhead) {
    host::SharedHelpers helpers;
    helpers.start(3, [](void*) {}, nullptr);
    for (const auto& input : inputs) {
        const Outcome plain = readAll(input.bytes, 0, 3100);
        for (const std::size_t ahead : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{3000},
                                        std::size_t{3002}, std::size_t{5000}}) {
            for (host::PartsRunner* runner : {static_cast<host::PartsRunner*>(&thisThread),
                                              static_cast<host::PartsRunner*>(&helpers)}) {
                const std::string label = std::string(input.what) + ", " + std::to_string(ahead) + " ahead" +
                                          (runner != &thisThread ? " on helpers" : "");
                const Outcome read = readAll(input.bytes, ahead, 3100, std::nullopt, runner);
                EXPECT_EQ(read.reads, plain.reads) << label;
                expectSameCalls(read, plain, label);
            }
        }
    }
    helpers.join();
}

// A read that fails while the fields are cut ahead fails the readNumber
// whose field it was for, after the fields before it, with nothing after it.
TEST_F(FieldsAheadTest, AFailedReadFailsTheFieldItWasFor) {
    const std::string bytes = inputs[7].bytes;   // many blocks
    for (const unsigned failing : {1u, 2u, 3u, 40u, 101u}) {
        const Outcome plain = readAll(bytes, 0, 3100, failing);
        const Outcome read = readAll(bytes, 3000, 3100, failing);
        const std::string label = "read " + std::to_string(failing) + " fails";
        ASSERT_FALSE(plain.reads.empty()) << label;
        EXPECT_NE(plain.reads.back().code, code::none) << label;
        EXPECT_EQ(read.reads, plain.reads) << label;
        expectSameCalls(read, plain, label);
    }
}

// A stream, a table, a file in record mode and one already read keep their
// own reads: nothing is read ahead of them.
TEST_F(FieldsAheadTest, OnlyARegularFileOfFieldsNotYetRead) {
    std::string series;
    for (int i = 0; i < 100; ++i) series += std::to_string(i % 10) + ",";   // 200 bytes, two blocks
    scratch.put("autocor.dat", series);
    const auto readsAfterAhead = [&](auto open, int readsBefore, host::PartsRunner* helpers = &thisThread) {
        ScratchDirectory dir;
        host::PosixFileSystem realFiles{dir.path()};
        host::FaultInjectingFileSystem injector{realFiles};
        ArrayPool arrays;
        DataFiles local{injector, arrays};
        local.shareHelpers(helpers);
        dir.put("autocor.dat", series);
        open(local, injector);
        for (int i = 0; i < readsBefore; ++i) local.readNumber(1);
        const unsigned before = injector.count(CallKind::read);
        local.readFieldsAhead(1, 1000);
        return injector.count(CallKind::read) - before;
    };
    const auto input = [](DataFiles& f, host::FaultInjectingFileSystem&) { f.openDataFile("I", 1, "autocor.dat", 128); };
    EXPECT_EQ(readsAfterAhead(input, 0), 2u) << "the second block and the read that finds the end";
    EXPECT_EQ(readsAfterAhead(input, 1), 0u) << "a field was read";
    host::SharedHelpers notStarted;
    EXPECT_EQ(readsAfterAhead(input, 0, &notStarted), 0u) << "no helper serves";
    EXPECT_EQ(readsAfterAhead(input, 0, nullptr), 0u) << "no helpers";
    EXPECT_EQ(readsAfterAhead([](DataFiles& f, host::FaultInjectingFileSystem&) {
                  f.openDataFile("R", 1, "autocor.dat", 16);
              }, 0), 0u) << "record mode";
    EXPECT_EQ(readsAfterAhead([](DataFiles& f, host::FaultInjectingFileSystem& injector) {
                  injector.actAsPipe(2);
                  f.openDataFile("I", 1, "autocor.dat", 128);
              }, 0), 0u) << "a pipe";
    files.shareHelpers(&thisThread);
    files.openDataFile("I", 1, "autocor.dat", 128);
    files.readFieldsAhead(1, 3);
    EXPECT_EQ(codeOf([&] { files.countFields(1, 10); }), code::badFileMode) << "counted after a read";
}

// The values ahead as stored singles, for the sums made ahead: those of the
// fields not yet read, an infinity for one beyond a single.
TEST_F(FieldsAheadTest, TheSinglesAheadAreTheStoresOfTheFieldsNotYetRead) {
    scratch.put("autocor.dat", "1.5,1e39,-0,x");
    files.shareHelpers(&thisThread);
    files.openDataFile("I", 1, "autocor.dat", 128);
    EXPECT_TRUE(files.singlesAhead(1).empty());
    files.readFieldsAhead(1, 10);
    const std::span<const float> all = files.singlesAhead(1);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], 1.5f);
    EXPECT_TRUE(std::isinf(all[1]));
    EXPECT_EQ(bitsOf(all[2]), 0x80000000u);
    EXPECT_EQ(bitsOf(all[3]), 0u);
    files.readNumber(1);
    EXPECT_EQ(files.singlesAhead(1).size(), 3u);
}

}  // namespace
}  // namespace autocor::testing
