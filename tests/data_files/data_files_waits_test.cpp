// Files that are not regular files: their reads gathered into whole blocks,
// their waits with the terminal served, and the Break key while a file is
// read, at each block and in a wait.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/extended_values.h"
#include "tests/data_files/data_files_support.h"
#include "number_text/number_text.h"

namespace autocor::testing {
namespace {

using host::CallKind;
using namespace std::chrono_literals;

constexpr char breakKey = 0x1C;

// The terminal's side of the waits, recording what the data files ask of
// it. A Break "typed" on `keys` (a pipe of the test's) is noted when a wait
// serves the keys, as the terminal notes one it reads; `breakAtStep` makes
// one at that step of work as SIGINT would.
class RecordingTerminal final : public host::TerminalSide {
public:
    std::optional<host::Key> nextKey() override { return std::nullopt; }
    bool takeBreakKey() noexcept override { return std::exchange(breakTyped, false); }
    void showWhole() override { ++waits; }
    void keepUp() override {
        if (++steps == breakAtStep) host::note(host::Request::breakKey);
    }
    int keysDescriptor() const noexcept override { return keys; }
    void serveWakeUp(bool keysTyped) override {
        ++served;
        char key = 0;
        if (keysTyped && ::read(keys, &key, 1) == 1 && key == breakKey) breakTyped = true;
    }
    void discardWaiting() noexcept override { ++discarded; }

    int keys = -1;
    int breakAtStep = 0;
    bool breakTyped = false;
    int waits = 0, steps = 0, served = 0, discarded = 0;
};

std::string series(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) bytes += std::to_string(i * 7 % 1000) + (i % 5 == 0 ? "\r\n" : ",");
    return bytes;
}

// The values up to error 62, at most `most` + 1 of them.
std::vector<soft::Extended> readAll(DataFiles& files, std::size_t most) {
    std::vector<soft::Extended> values;
    while (values.size() <= most && codeOf([&] { values.push_back(files.readNumber(1)); }) == code::none) {
    }
    return values;
}

class DataFilesWaitTest : public DataFilesTest {
protected:
    ~DataFilesWaitTest() override { host::clear(host::Request::breakKey); }
};

TEST_F(DataFilesWaitTest, ReadsOfAFileThatIsNoRegularFileAreHandedOnAsTheyCome) {
    const std::string bytes = series(1000);
    scratch.put("autocor.dat", bytes);
    files.openDataFile("I", 1, "autocor.dat", 128);
    const std::vector<soft::Extended> whole = readAll(files, 1000);
    ASSERT_EQ(whole.size(), 1000u);
    files.closeAllFiles();

    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{127}, std::size_t{128}}) {
        SCOPED_TRACE("reads of at most " + std::to_string(piece) + " bytes");
        host::FaultInjectingFileSystem pipe{real};
        pipe.actAsPipe(piece);
        ArrayPool localPool;
        DataFiles local(pipe, localPool);
        local.openDataFile("I", 1, "autocor.dat", 128);
        EXPECT_EQ(readAll(local, 1000), whole);
        // Each read is a block of its own, however short, asked for the
        // whole buffer once the last is used up; the end is a read that
        // brings nothing, and nothing is read after it.
        std::vector<std::size_t> asked;
        for (const auto& call : pipe.calls()) {
            if (call.kind == CallKind::read) asked.push_back(call.size);
        }
        EXPECT_EQ(asked, std::vector<std::size_t>((bytes.size() + piece - 1) / piece + 1, 128));
        EXPECT_EQ(pipe.waits(), pipe.count(CallKind::read));   // each read after a wait
    }
}

// A regular file on a file system whose reads bring fewer bytes than asked
// (FUSE, a network file system), or that asks for a wait (EAGAIN), gives
// every field whole: its block is read on until it is full, and only a read
// that brings nothing is its end.
TEST_F(DataFilesWaitTest, AShortOrWaitingReadOfARegularFileIsFollowedByTheRestOfItsBlock) {
    // The field 7.908 stands across the first read's edge in the short cases.
    const std::string bytes = "1,2,3,7.908," + series(200);
    scratch.put("autocor.dat", bytes);
    files.openDataFile("I", 1, "autocor.dat", 128);
    const std::vector<soft::Extended> whole = readAll(files, 300);
    ASSERT_EQ(whole.size(), 204u);
    ASSERT_EQ(whole[3], parseNumber("7.908").value);
    const unsigned cleanReads = faults.count(CallKind::read);
    // The blocks, the last one short, then the read that finds the end.
    ASSERT_EQ(cleanReads, bytes.size() / 128 + 2);
    files.closeAllFiles();

    using Plan = std::function<void(host::FaultInjectingFileSystem&)>;
    const struct {
        const char* what;
        Plan plan;
        unsigned moreReads;
        unsigned waits;
        std::vector<std::size_t> firstAsked;   // by the first three reads
    } cases[] = {
        {"the first read brings 8 bytes", [](auto& fs) { fs.limit(CallKind::read, 1, 8); }, 1, 0,
         {128, 120, 128}},
        {"every read of the second block brings 1 byte",
         [](auto& fs) {
             for (unsigned nth = 2; nth < 2 + 128; ++nth) fs.limit(CallKind::read, nth, 1);
         },
         127, 0, {128, 128, 127}},
        {"the last block comes in two", [&](auto& fs) { fs.limit(CallKind::read, cleanReads - 1, 3); }, 1, 0,
         {128, 128, 128}},
        {"EAGAIN at the first read", [](auto& fs) { fs.inject(CallKind::read, 1, wouldWait()); }, 1, 1,
         {128, 128, 128}},
        {"EAGAIN at the read that finds the end",
         [&](auto& fs) { fs.inject(CallKind::read, cleanReads, wouldWait()); }, 1, 1, {128, 128, 128}},
        {"EINTR in the middle", [](auto& fs) { fs.inject(CallKind::read, 3, interrupted()); }, 1, 0,
         {128, 128, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host::FaultInjectingFileSystem injector{real};
        c.plan(injector);
        ArrayPool localPool;
        DataFiles local(injector, localPool);
        local.openDataFile("I", 1, "autocor.dat", 128);
        EXPECT_EQ(readAll(local, 300), whole);
        EXPECT_EQ(injector.count(CallKind::read), cleanReads + c.moreReads);
        EXPECT_EQ(injector.waits(), c.waits);
        // Each read asks for what its block still lacks.
        std::vector<std::size_t> asked;
        for (const auto& call : injector.calls()) {
            if (call.kind == CallKind::read && asked.size() < 3) asked.push_back(call.size);
        }
        EXPECT_EQ(asked, c.firstAsked);
    }
}

TEST_F(DataFilesWaitTest, ABreakWhileAFileIsReadEndsTheRunAtTheNextBlock) {
    scratch.put("autocor.dat", series(1000));
    RecordingTerminal notice;
    host::WaitService waits{&notice};
    notice.breakAtStep = 3;   // before the third block
    DataFiles local(faults, pool, &waits);
    local.openDataFile("I", 1, "autocor.dat", 128);
    int read = 0;
    EXPECT_THROW(
        for (; read < 1000; ++read) local.readNumber(1), RunStopped);
    EXPECT_EQ(faults.count(CallKind::read), 2u);
    EXPECT_LT(read, 128);
    EXPECT_FALSE(host::noted(host::Request::breakKey));
    EXPECT_EQ(notice.discarded, 1);

    // While a file is written, a Break has no effect.
    local.openDataFile("O", 2, "autograf.dat", 128);
    host::note(host::Request::breakKey);
    local.writeNumber(2, 1.0L);
    local.endFileLine(2);
    EXPECT_EQ(scratch.contents("autograf.dat"), " 1 \r\n");
    EXPECT_TRUE(host::noted(host::Request::breakKey));
}

// A FIFO in the scratch directory, and a writer that comes when the test says.
class FifoWaitTest : public DataFilesWaitTest {
protected:
    FifoWaitTest() {
        if (::mkfifo(scratch.pathOf("autocor.dat").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
        if (::pipe(keys) != 0) throw std::runtime_error("pipe");
        notice.keys = keys[0];
    }
    ~FifoWaitTest() override {
        cancelled = true;
        if (writer.joinable()) writer.join();
        ::close(keys[0]);
        ::close(keys[1]);
    }
    // Opens the FIFO for writing after `delay` (unless cancelled), writes
    // `bytes` and closes it.
    void writeLater(std::chrono::milliseconds delay, std::string bytes) {
        writer = std::thread([this, delay, bytes] {
            const auto due = std::chrono::steady_clock::now() + delay;
            while (std::chrono::steady_clock::now() < due) {
                if (cancelled) return;
                std::this_thread::sleep_for(5ms);
            }
            const int fd = ::open(scratch.pathOf("autocor.dat").c_str(), O_WRONLY);
            if (fd < 0) return;
            [[maybe_unused]] const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            ::close(fd);
        });
    }

    int keys[2] = {-1, -1};
    RecordingTerminal notice;
    host::WaitService waits{&notice};
    std::atomic<bool> cancelled{false};
    std::thread writer;
};

TEST_F(FifoWaitTest, AFifoWithoutAWriterOpensAndItsFirstReadWaitsForOne) {
    writeLater(100ms, "1,2");
    DataFiles local(real, pool, &waits);
    local.openDataFile("I", 1, "autocor.dat", 128);
    EXPECT_GE(notice.waits, 1);
    EXPECT_EQ(local.readNumber(1), 1.0L);
    EXPECT_EQ(local.readNumber(1), 2.0L);
    EXPECT_EQ(codeOf([&] { local.readNumber(1); }), code::inputPastEnd);
}

TEST_F(FifoWaitTest, ABreakTypedWhileTheFifoWaitsEndsTheRun) {
    // The writer comes after 5 s in any case, so that a wait that misses the
    // key fails the test rather than hanging it.
    writeLater(5000ms, "1,2");
    std::thread typist([this] {
        std::this_thread::sleep_for(50ms);
        [[maybe_unused]] const ssize_t n = ::write(keys[1], &breakKey, 1);
    });
    DataFiles local(real, pool, &waits);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(local.openDataFile("I", 1, "autocor.dat", 128), RunStopped)
        << "the Break typed during the wait did not end it";
    typist.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "the wait went on until the writer came";
    EXPECT_EQ(local.openFileCount(), 0u);
    EXPECT_GE(notice.served, 1);
}

}  // namespace
}  // namespace autocor::testing
