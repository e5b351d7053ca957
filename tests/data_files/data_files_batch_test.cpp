// What a batch run asks of the data files: names used as given, the fields
// told to a watcher, and countFields on a file read again and on an input
// read once and kept in memory.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/extended_values.h"
#include "tests/data_files/data_files_support.h"
#include "number_text/number_text.h"
#include "runtime/statement.h"

namespace autocor::testing {
namespace {

using Kind = DataFileName::Kind;

// Makes every file it opens look like a pipe (not a regular file), so that
// nothing may be read twice; a seek is a fault of the test.
class PipeLike final : public host::FileSystem {
public:
    // The wrapper keeps only a reference, so the file system given here must outlive it. Calls go
    // straight on to that file system except for openFile, which changes the result, and
    // seekToStart, which is refused.
    explicit PipeLike(host::FileSystem& next) : next_(next) {}
    host::OpenResult openFile(const host::FileName& name, host::Access access) override {
        host::OpenResult opened = next_.openFile(name, access);
        // This flag is what makes the input count as one that cannot be read twice. The handle and
        // status stay as the real open gave them, so a failed open still reports its own cause.
        opened.mayWait = true;
        return opened;
    }
    host::OpenResult createFile(const host::FileName& name, host::Access access) override {
        return next_.createFile(name, access);
    }
    host::OpenResult openDevice(host::Device device, host::Access access) override {
        return next_.openDevice(device, access);
    }
    host::SystemStatus seekToEnd(host::FileHandle handle) override { return next_.seekToEnd(handle); }
    // The test is marked as failed and the caller also gets a failing status. Code that did seek
    // would therefore not go on as if it stood at the start of the data.
    host::SystemStatus seekToStart(host::FileHandle) override {
        ADD_FAILURE() << "a pipe cannot be read again";
        return {host::dos::generalFailure, host::noDeviceError, false};
    }
    host::TransferResult read(host::FileHandle handle, std::span<char> into) override { return next_.read(handle, into); }
    host::TransferResult write(host::FileHandle handle, std::span<const char> bytes) override {
        return next_.write(handle, bytes);
    }
    host::SystemStatus close(host::FileHandle handle) override { return next_.close(handle); }
    host::WaitOutcome waitUntilReady(host::FileHandle handle, host::Access access, int keys) override {
        return next_.waitUntilReady(handle, access, keys);
    }
    host::LockResult lockFile(host::FileHandle handle) override { return next_.lockFile(handle); }
    host::SystemStatus truncateFile(host::FileHandle handle, std::uint64_t length) override {
        return next_.truncateFile(handle, length);
    }
    std::optional<host::FileIdentity> identityOf(host::FileHandle handle) override {
        return next_.identityOf(handle);
    }
    host::WaitOutcome waitForLock(host::FileHandle handle, int keys) override {
        return next_.waitForLock(handle, keys);
    }

private:
    host::FileSystem& next_;
};

class Recorder final : public FieldWatcher {
public:
    struct Seen {
        std::size_t ordinal;
        std::string text;
        Rejection why;
        // Memberwise equality lets the test compare the whole list of seen fields in one
        // EXPECT_EQ, so a missing, extra or reordered field fails as well as a wrong one.
        bool operator==(const Seen&) const = default;
    };
    // The text is copied into a string of its own because the view need not outlast the call. Of
    // the parsed number only the rejection is kept; the values are checked through what readNumber
    // returns.
    void fieldRead(std::int16_t, std::size_t ordinal, std::string_view text, const ParsedNumber& number) override {
        seen.push_back({ordinal, std::string(text), number.rejection});
    }
    std::vector<Seen> seen;
};

// Reads file number 1, so the caller must have opened that number. A failure is not caught here:
// it leaves the function and the values read so far are lost.
std::vector<soft::Extended> readAll(DataFiles& files, std::size_t count) {
    std::vector<soft::Extended> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(files.readNumber(1));
    return values;
}

// Each tenth number ends a line and the others are followed by a comma and a blank. A count
// divisible by ten thus ends with a line end: numbers(200) is 492 digits and 400 separator bytes,
// 892 in all, which spreads over seven blocks of 128.
std::string numbers(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + (i % 10 == 0 ? "\r\n" : ", ");
    return text;
}

TEST_F(DataFilesTest, NamesAsGivenAreTheHostPathItself) {
    // Only this spelling is put in the directory. The cases below then tell an exact lookup from
    // one that ignores case by asking for data.csv under both kinds of name.
    scratch.put("Data.csv", "1");
    std::filesystem::create_directory(scratch.pathOf("sub"));
    scratch.put("sub/x.csv", "2");
    struct Case {
        const char* mode;
        std::string name;
        Kind kind;
        ErrorCode expected;
    };
    const std::vector<Case> cases = {
        {"I", "Data.csv", Kind::given, code::none},
        {"I", "data.csv", Kind::given, code::fileNotFound},     // no search ignoring case
        {"I", "data.csv", Kind::program, code::none},           // the program's names are searched
        {"I", "sub/x.csv", Kind::given, code::none},
        {"I", scratch.pathOf("sub/x.csv"), Kind::given, code::none},
        {"I", "sub/missing.csv", Kind::given, code::fileNotFound},
        {"I", "nowhere/x.csv", Kind::given, code::pathNotFound},
        {"I", "Data.csv/x", Kind::given, code::pathNotFound},
        {"I", "", Kind::given, code::badFileName},
        {"I", "sub", Kind::given, code::accessError},           // a directory: its first read fails
        {"O", "nowhere/out.txt", Kind::given, code::pathNotFound},
        {"O", "sub", Kind::given, code::accessError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The input cases expect the error from the open itself, not from a later read. That works
        // for a directory too, because opening an input already reads its first block.
        EXPECT_EQ(codeOf([&] { files.openDataFile(c.mode, 1, DataFileName{c.name, c.kind}, 128); }), c.expected);
        // Every case uses file number 1, so a case that opened its file must give the number back,
        // or the next one would fail with fileAlreadyOpen instead of its own code.
        files.closeAllFiles();
    }
    // Created under the name as given: its case, and a device name is a file.
    for (const std::string name : {"Out.TXT", "NULL:"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(codeOf([&] { files.openDataFile("O", 2, DataFileName{name, Kind::given}, 128); }), code::none);
        files.writeNumber(2, 5);
        files.closeAllFiles();
        EXPECT_EQ(scratch.contents(name), " 5 ");
    }
    // The name was written in mixed case. A file in capitals would show that the output name had
    // been folded on its way to the host.
    EXPECT_FALSE(scratch.exists("OUT.TXT"));
}

TEST_F(DataFilesTest, AFailureCarriesItsFileAndTheHostsErrno) {
    using Subject = FailureCause::Subject;
    // The calls checked with this are made outside callAt, so the failure must not claim a
    // location. The ASSERT leaves only the lambda when there is no failure, which keeps the lines
    // after it from reading an empty optional.
    const auto expectCause = [](const std::optional<RunFailure>& failure, ErrorCode code,
                                std::int16_t fileNumber, int hostError) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, code);
        EXPECT_FALSE(failure->located);
        EXPECT_EQ(failure->cause.subject, Subject::dataFile);
        EXPECT_EQ(failure->cause.fileNumber, fileNumber);
        EXPECT_EQ(failure->cause.hostError, hostError);
        EXPECT_EQ(failure->cause.limitPassed, 0u);
    };
    expectCause(failureOf([&] {
                    files.openDataFile("I", 1, DataFileName{"missing", Kind::given}, 128);
                }),
                code::fileNotFound, 1, ENOENT);
    // The same missing name without a kind takes the other overload. The search it may do must
    // still end with the host's errno in the cause, and with the number 3 that was asked for.
    expectCause(failureOf([&] { files.openDataFile("I", 3, "missing", 128); }), code::fileNotFound, 3,
                ENOENT);
    // A full medium: the write takes nothing, the errno says why.
    files.openDataFile("O", 2, DataFileName{"/dev/full", Kind::given}, 128);
    expectCause(failureOf([&] { files.writeNumber(2, 1); }), code::diskFull, 2, ENOSPC);
    const LinePiece line[] = {LinePiece::number(1.0f), LinePiece::lineEnd()};
    // One location for each piece of the line, in the same order. The number is the first piece
    // and its write already fails, so the failure must carry 1201; 1202 would mean that the line
    // end was blamed.
    const Location lineAt[] = {1201, 1202};
    const std::optional<RunFailure> lineFailure = failureOf([&] { callAt(lineAt, [&] { files.writeLine(2, line); }); });
    ASSERT_TRUE(lineFailure.has_value());
    EXPECT_TRUE(lineFailure->located);
    EXPECT_EQ(lineFailure->location, 1201u);
    EXPECT_EQ(lineFailure->cause.hostError, ENOSPC);
    // The checks of the run's own name the file they were asked for, without an errno.
    expectCause(failureOf([&] { files.readNumber(5); }), code::badFileMode, 5, 0);
    // Number 2 is still open on the full device, since a failed write does not close it. The open
    // is therefore refused for the number, and no host call is at fault, hence errno 0.
    expectCause(failureOf([&] { files.openDataFile("O", 2, "other", 128); }), code::fileAlreadyOpen, 2, 0);
    expectCause(failureOf([&] { files.openDataFile("I", 4, "", 128); }), code::badFileName, 4, 0);
    scratch.put("autocor.dat", "1");
    files.openDataFile("I", 1, "autocor.dat", 128);
    files.readNumber(1);
    // The file holds a single field and the read before this one took it. Reaching the end is not
    // a host error, so the cause names file 1 and leaves the errno at 0.
    expectCause(failureOf([&] { files.readNumber(1); }), code::inputPastEnd, 1, 0);
}

TEST_F(DataFilesTest, TheWatcherIsToldOfEveryFieldWithItsPlace) {
    scratch.put("autocor.dat", "1,x,,1e999\r\n12345678901234567890 &H10000 5");
    Recorder recorder;
    // Set before the open, so that the watcher misses no field whichever step first looks at the
    // data.
    files.watchFields(&recorder);
    files.openDataFile("I", 1, "autocor.dat", 128);
    const std::vector<soft::Extended> values = readAll(files, 7);
    // A rejected field does not stop the reading: it yields zero and the next field follows. Five
    // zeros stand between 1 and 5 here, and only the watcher can tell why each one is zero.
    EXPECT_EQ(values, (std::vector<soft::Extended>{soft::fromFloat(1), soft::zero(false), soft::zero(false), soft::zero(false),
                                               soft::zero(false), soft::zero(false), soft::fromFloat(5)}));
    // The ordinals run on over the line end, so the first field of the second line is number 5.
    // The empty field between two commas gets an ordinal and an empty text, and a blank separates
    // fields just as a comma does.
    const std::vector<Recorder::Seen> expected = {
        {1, "1", Rejection::none},
        {2, "x", Rejection::notANumber},
        {3, "", Rejection::notANumber},
        {4, "1e999", Rejection::exponentOutOfRange},
        {5, "12345678901234567890", Rejection::tooManyDigits},
        {6, "&H10000", Rejection::beyond16Bits},
        {7, "5", Rejection::none},
    };
    EXPECT_EQ(recorder.seen, expected);
}

// countFields, on a file read again and on one read once, over the cases of
// the field rules at the data end.
TEST_F(DataFilesTest, CountFieldsCountsToTheDataEndAndTheRunReadsTheSameFields) {
    const struct {
        const char* what;
        std::string bytes;
        std::size_t fields;
        // These fields are left out of the count but can still be read. In "1,,2,\r\n\r\n" the
        // count is 3, for 1, the empty field and 2; each of the two line ends after the last comma
        // then closes one more empty field.
        std::size_t emptyAfter = 0;  // empty fields after the last counted one
    } cases[] = {
        {"no line end", "1,2,3,4", 4},
        {"a line end", "1,2,3,4\r\n", 4},
        {"a comma at the end", "1,2,3,4,", 4},
        {"a comma before the line end: its empty field is no point", "1,2,3,4,\r\n", 4, 1},
        {"a blank line at the end is no point", "1\r\n2\r\n3\r\n4\r\n\r\n", 4, 1},
        {"empty fields inside count, those at the end do not", "1,,2,\r\n\r\n", 3, 2},
        {"only empty fields", "\r\n\r\n", 0, 2},
        {"a byte 26",
         "1,2\x1a"
         "3,4",
         2},
        {"empty", "", 0},
        {"blanks only", "    ", 0},
        {"a run of 300 digits is two fields", std::string(300, '7'), 2},
        {"many blocks", numbers(200), 200},
        {"a whole number of blocks", std::string(127, ' ') + "1", 1},
    };
    for (const bool pipe : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(pipe ? "pipe, " : "file, ") + c.what);
            scratch.put("autocor.dat", c.bytes);
            // The wrapper lies over the fault injector, not beside it, so the reads of the pipe
            // runs are still counted in faults.
            PipeLike pipeLike(faults);
            // The two operands have different types, so one of them is cast to the common base for
            // the conditional to compile. Each case gets a fresh DataFiles, because counting is
            // allowed only before the first read.
            DataFiles batch(pipe ? static_cast<host::FileSystem&>(pipeLike) : faults, pool);
            batch.openDataFile("I", 1, "autocor.dat", 128);
            // The limit of 16383 lies above the largest count in the table, 200, so none of these
            // counts is cut short. A wrong count ends the test here, before the reads below rely
            // on it.
            ASSERT_EQ(batch.countFields(1, 16383), c.fields);
            // Taken after the count and before the first readNumber, so any later difference comes
            // from reading the fields and not from the open or the count.
            const unsigned readsCounting = faults.count(host::CallKind::read);
            const std::vector<soft::Extended> values = readAll(batch, c.fields);
            for (std::size_t i = 0; i < c.emptyAfter; ++i) EXPECT_EQ(batch.readNumber(1), soft::zero(false));
            // Once the counted fields and the empty ones after them are used up, the data must be
            // at its end. A count that was too small would still find a field here.
            EXPECT_EQ(codeOf([&] { batch.readNumber(1); }), code::inputPastEnd);
            if (pipe) {
                EXPECT_EQ(faults.count(host::CallKind::read), readsCounting) << "read once, then from memory";
            }

            // The same values as a run that is told the count.
            DataFiles told(faults, pool);
            // This second reader opens the same file without calling countFields and goes straight
            // to the injector, also in the pipe round. Equal values show that counting first does
            // not change what is read.
            told.openDataFile("I", 1, "autocor.dat", 128);
            EXPECT_EQ(values, readAll(told, c.fields));
        }
    }
}

TEST_F(DataFilesTest, ACountStoppedAtItsLimitReadsOnFromTheFile) {
    scratch.put("autocor.dat", numbers(200));
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        PipeLike pipeLike(faults);
        DataFiles batch(pipe ? static_cast<host::FileSystem&>(pipeLike) : faults, pool);
        batch.openDataFile("I", 1, "autocor.dat", 128);
        // The count stops at three fields out of 200, so most of the input has not been seen when
        // the reading starts.
        ASSERT_EQ(batch.countFields(1, 3), 3u);
        // For a file the reading may go back to the start. For a pipe it must take the bytes
        // already fetched by the count and then go on with the host, since a seek would fail the
        // test.
        const std::vector<soft::Extended> values = readAll(batch, 200);
        // The input is 1 to 200 in order, so a block lost or read twice where memory hands over to
        // the host shows up at once as a wrong value.
        for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], soft::fromUnsigned(i + 1));
        EXPECT_EQ(codeOf([&] { batch.readNumber(1); }), code::inputPastEnd);
    }
}

// The limit counts the empty fields inside the data, which are points.
TEST_F(DataFilesTest, TheLimitCountsEmptyFieldsBeforeALaterNumber) {
    // Empty fields count only once a number follows them. "1,,,,2" with limit 3 gives 1 and two
    // empty fields, so 3; "1,,,," with the same limit gives 1, because no number comes after the
    // empty fields.
    const struct {
        const char* bytes;
        std::size_t limit;
        std::size_t fields;
    } cases[] = {
        {"1,,,,2", 3, 3}, {"1,,,,2", 5, 5}, {"1,,,,2", 9, 5}, {"1,,,,", 3, 1}, {",,,1", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " limit " + std::to_string(c.limit));
        scratch.put("autocor.dat", c.bytes);
        DataFiles batch(faults, pool);
        batch.openDataFile("I", 1, "autocor.dat", 128);
        EXPECT_EQ(batch.countFields(1, c.limit), c.fields);
    }
}

TEST_F(DataFilesTest, AnInputTooLongForMemoryIsError7AndCountingAfterAReadIs54) {
    // The blanks alone pass the limit by one byte, and the number comes after them, so the count
    // cannot finish before the limit is crossed.
    scratch.put("autocor.dat", std::string(DataFiles::wholeInputLimit + 1, ' ') + "1");
    PipeLike pipeLike(faults);
    DataFiles batch(pipeLike, pool);
    batch.openDataFile("I", 1, "autocor.dat", 128);
    const std::optional<RunFailure> tooLong = failureOf([&] { batch.countFields(1, 16383); });
    ASSERT_TRUE(tooLong.has_value());
    EXPECT_EQ(tooLong->code, code::outOfMemory);
    EXPECT_EQ(tooLong->cause.fileNumber, 1);
    EXPECT_EQ(tooLong->cause.limitPassed, DataFiles::wholeInputLimit);  // the cause: the limit, not the host

    // The same bytes in a file read again need no memory.
    scratch.put("autocor.dat", std::string(DataFiles::wholeInputLimit + 1, ' ') + "1,2");
    files.openDataFile("I", 1, "autocor.dat", 128);
    EXPECT_EQ(files.countFields(1, 16383), 2u);
    EXPECT_EQ(files.readNumber(1), 1);
    // The read just before has moved into the data, so a count can no longer start from the first
    // field. It is refused with a code and not answered with the fields that are left.
    EXPECT_EQ(codeOf([&] { files.countFields(1, 16383); }), code::badFileMode);
}

TEST_F(DataFilesTest, CountingFailsWithTheCodeOfTheRead) {
    scratch.put("autocor.dat", numbers(100));
    files.openDataFile("I", 1, "autocor.dat", 128);
    // The open has already made read 1, so the second read falls inside countFields. The 392 bytes
    // of numbers(100) need four blocks of 128, which makes sure that a second read is asked for.
    faults.inject(host::CallKind::read, 2, host::statusOfErrno(EIO, host::CallKind::read));
    const std::optional<RunFailure> failure = failureOf([&] { files.countFields(1, 16383); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, code::deviceIoError);
    EXPECT_EQ(failure->cause.subject, FailureCause::Subject::dataFile);
    EXPECT_EQ(failure->cause.fileNumber, 1);
    EXPECT_EQ(failure->cause.hostError, EIO);
}

}  // namespace
}  // namespace autocor::testing
