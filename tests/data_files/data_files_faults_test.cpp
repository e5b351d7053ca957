// Faults of the host: real ones on the real file system, the others through
// the fault injector. Whatever fails, the bytes written before stay.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/data_files/data_files_support.h"
#include "tests/support/extended_values.h"

namespace autocor::testing {
namespace {

using host::CallKind;

// Zones are 14 columns wide: " 0 " takes three, so the separator adds 11 blanks and " 1 " starts
// the next zone. With the line end the whole is 19 bytes, the length to which a cut must bring the
// file back.
const std::string firstLine = " 0 " + std::string(11, ' ') + " 1 \r\n";

// The directory iterator holds a descriptor of its own while it runs, and that one may be counted
// too. The number is therefore of use only when compared with another result of this function.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Makes four write calls when nothing disturbs them: number, separator, number, line end. The
// tests rely on this, since the injector numbers calls from its start and write 5 is then the
// first one after the line.
void writeFirstLine(DataFiles& files) {
    files.writeNumber(2, 0.0L);
    files.writeZoneSeparator(2);
    files.writeNumber(2, 1.0L);
    files.endFileLine(2);
}

TEST_F(DataFilesTest, FullDeviceGives61) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this host";
    std::filesystem::create_symlink("/dev/full", scratch.pathOf("autograf.dat"));
    // The open must succeed, because the device refuses only bytes and none are written yet. The
    // failure belongs to the first write.
    ASSERT_EQ(codeOf([&] { files.openDataFile("O", 2, "autograf.dat", 128); }), code::none);
    EXPECT_EQ(codeOf([&] { files.writeNumber(2, 1.0L); }), code::diskFull);
    // A failed write leaves the file open and usable, so the next statement meets the full device
    // again and raises the same code, not one for a file that is not open.
    EXPECT_EQ(codeOf([&] { files.endFileLine(2); }), code::diskFull);
    files.closeAllFiles();
    // The output goes through the link to its target. Had the open replaced the name by a new
    // file, the link would be gone.
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.pathOf("autograf.dat")));
}

// An output emptied at its open holds the run's bytes only: a write that
// fails part-way cuts it back to its last whole line, and a later write
// continues there.
TEST_F(DataFilesTest, MediumThatTakesPartOfAPieceGives61AndTheFileKeepsItsWholeLines) {
    files.openDataFile("O", 2, "autograf.dat", 128);
    writeFirstLine(files);
    files.writeNumber(2, 2.0L);
    // The zone separator after it: the system takes 2 bytes, then nothing more.
    faults.limit(CallKind::write, 6, 2);
    // Writes 1 to 4 made the first line and write 5 the number 2, so the separator is write 6. It
    // gets 2 of its 11 blanks, and the attempt to write the rest, write 7, gets none, which counts
    // as a full medium.
    faults.limit(CallKind::write, 7, 0);
    EXPECT_EQ(codeOf([&] { files.writeZoneSeparator(2); }), code::diskFull);
    // The number 2 was written in full but belongs to the unfinished line, so the cut removes it
    // together with the two blanks.
    EXPECT_EQ(scratch.contents("autograf.dat"), firstLine);
    // Emptying the output at its open is also a truncate call. Matching the length of the first
    // line picks out the cut alone.
    const auto cuts = std::count_if(faults.calls().begin(), faults.calls().end(), [](const auto& call) {
        return call.kind == CallKind::truncate && call.size == firstLine.size();
    });
    EXPECT_EQ(cuts, 1);
    files.endFileLine(2);
    // The line end must follow the first line directly. If the write position had stayed where it
    // was before the cut, there would be a gap of zero bytes between them.
    EXPECT_EQ(scratch.contents("autograf.dat"), firstLine + "\r\n");

    // A failure of the cut is passed over: the write's failure is raised,
    // and the file keeps what was taken. An interrupted cut is made again.
    for (const bool interruptedCut : {false, true}) {
        SCOPED_TRACE(interruptedCut ? "the cut interrupted" : "the cut fails");
        ScratchDirectory dir;
        host::PosixFileSystem fs{dir.path()};
        host::FaultInjectingFileSystem injector{fs};
        // A new injector for each round starts the call numbers at 1 again: writes 1 to 4 are the
        // first line, truncate 1 is the open and truncate 2 the cut.
        ArrayPool localPool;
        DataFiles local(injector, localPool);
        local.openDataFile("O", 2, "autograf.dat", 128);
        writeFirstLine(local);
        injector.limit(CallKind::write, 5, 2);
        injector.limit(CallKind::write, 6, 0);
        injector.inject(CallKind::truncate, 2,
                        interruptedCut ? interrupted() : deviceFailure(host::device::generalFailure));
        EXPECT_EQ(codeOf([&] { local.writeNumber(2, 0.5L); }), code::diskFull);
        // The number .5 is written as write 5, of which the medium takes the first two bytes, a
        // blank and the point. They stay in the file only where the cut fails for good.
        EXPECT_EQ(dir.contents("autograf.dat"), interruptedCut ? firstLine : firstLine + " .");
        // One truncate for the open and one for the cut, plus a second try when the cut was
        // interrupted. A cut that failed otherwise is not tried again.
        EXPECT_EQ(injector.count(CallKind::truncate), interruptedCut ? 3u : 2u);
    }
}

TEST_F(DataFilesTest, PartialWriteIsContinuedWithTheRest) {
    files.openDataFile("O", 2, "autograf.dat", 128);
    faults.limit(CallKind::write, 2, 5);   // the zone separator: 5 of 11 blanks, then the rest
    writeFirstLine(files);
    EXPECT_EQ(scratch.contents("autograf.dat"), firstLine);
    // Four pieces make four writes, and the 6 blanks left over from the separator make the fifth.
    EXPECT_EQ(faults.count(CallKind::write), 5u);
}

TEST_F(DataFilesTest, InterruptedCallsAreMadeAgain) {
    // With blocks of 128 bytes the first one ends after "12", and "345,6" comes with the second.
    // The interrupted read thus falls in the middle of a number, which must still come out whole.
    scratch.put("autocor.dat", std::string(126, ' ') + "12345,6");
    faults.inject(CallKind::open, 1, interrupted());
    faults.inject(CallKind::read, 1, interrupted());
    faults.inject(CallKind::read, 3, interrupted());   // the block after the boundary
    files.openDataFile("I", 1, "autocor.dat", 128);
    EXPECT_EQ(files.readNumber(1), 12345.0L);
    EXPECT_EQ(files.readNumber(1), 6.0L);
    EXPECT_EQ(codeOf([&] { files.readNumber(1); }), code::inputPastEnd);

    faults.inject(CallKind::create, 1, interrupted());
    // Interrupted attempts count as calls too. Attempts 1 and 2 are both for the first number, so
    // it is tried three times; attempt 4 is the separator, and 5 interrupts the second number.
    faults.inject(CallKind::write, 1, interrupted());
    faults.inject(CallKind::write, 2, interrupted());
    faults.inject(CallKind::write, 5, interrupted());
    files.openDataFile("O", 2, "autograf.dat", 128);
    writeFirstLine(files);
    EXPECT_EQ(scratch.contents("autograf.dat"), firstLine);
}

TEST_F(DataFilesTest, TerminationRequestEndsTheRunAtAnInterruptedCall) {
    files.openDataFile("O", 2, "autograf.dat", 128);
    writeFirstLine(files);
    // The action notes the request as the call is interrupted, as a signal handler would. An
    // interrupted call is normally made again, so the request has to be looked at before that
    // retry.
    faults.inject(CallKind::write, 5, interrupted(), [] { host::noteTermination(15); });
    EXPECT_THROW(files.writeNumber(2, 1.0L), host::RunTerminated);
    // The request stays noted until it is cleared, and the next operation on the files would end
    // the run as well.
    host::clearRequests();
    EXPECT_EQ(scratch.contents("autograf.dat"), firstLine);
    // Also at the start of an operation, before anything is done.
    host::noteTermination(1);
    EXPECT_THROW(files.endFileLine(2), host::RunTerminated);
    host::clearRequests();
    // The count has not moved since the interrupted write, so the line end was given up before it
    // reached the host.
    EXPECT_EQ(faults.count(CallKind::write), 5u);
    // And at an interrupted read.
    scratch.put("autocor.dat", "1");
    faults.inject(CallKind::read, 1, interrupted(), [] { host::noteTermination(15); });
    EXPECT_THROW(files.openDataFile("I", 1, "autocor.dat", 128), host::RunTerminated);
    host::clearRequests();
    // Only the output is still open. The input whose first read was ended by the request did not
    // keep its number, although its open had already succeeded.
    EXPECT_EQ(files.openFileCount(), 1u);
}

TEST_F(DataFilesTest, OpenFaultsGiveTheirCodesAndLeaveNothingOpen) {
    scratch.put("autocor.dat", "1");
    struct Case {
        const char* what;
        const char* mode;
        const char* name;
        CallKind call;
        host::SystemStatus status;
        ErrorCode expected;
    };
    const std::vector<Case> cases = {
        {"access denied", "O", "autograf.dat", CallKind::create, dosFailure(host::dos::accessDenied), code::accessError},
        {"too many open files", "I", "autocor.dat", CallKind::open, dosFailure(host::dos::tooManyOpenFiles),
         code::tooManyFiles},
        {"insufficient memory", "I", "autocor.dat", CallKind::open, dosFailure(host::dos::insufficientMemory),
         code::outOfMemory},
        {"general failure", "I", "autocor.dat", CallKind::open, dosFailure(host::dos::generalFailure),
         code::deviceFault},
        {"write-protected", "O", "autograf.dat", CallKind::create, deviceFailure(host::device::writeProtected),
         code::writeProtected},
        {"drive not ready", "I", "autocor.dat", CallKind::open, deviceFailure(host::device::notReady),
         code::diskNotReady},
        {"device error on an open that succeeded", "I", "autocor.dat", CallKind::open, deviceSignalled(11),
         code::mediaError},
        {"EIO on the first block", "I", "autocor.dat", CallKind::read, deviceFailure(host::device::generalFailure),
         code::deviceIoError},
        {"read fails at the first block", "I", "autocor.dat", CallKind::read, dosFailure(host::dos::accessDenied),
         code::accessError},
        {"append cannot be positioned", "A", "autograf.dat", CallKind::seek, deviceFailure(6), code::mediaError},
        {"append: path not found is not followed by a create", "A", "autograf.dat", CallKind::open,
         dosFailure(host::dos::pathNotFound), code::pathNotFound},
        {"append: a device error on the open is not followed by a create", "A", "autograf.dat", CallKind::open,
         deviceFailure(host::device::notReady), code::diskNotReady},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        dir.put("autocor.dat", "1");
        host::PosixFileSystem fs{dir.path()};
        host::FaultInjectingFileSystem injector{fs};
        ArrayPool localPool;
        DataFiles local(injector, localPool);
        // Taken before the fault is set, so that a descriptor left open by the failing open shows
        // as a difference.
        const std::size_t descriptorsBefore = openDescriptors();
        injector.inject(c.call, 1, c.status);
        EXPECT_EQ(codeOf([&] { local.openDataFile(c.mode, 1, c.name, 128); }), c.expected);
        EXPECT_EQ(local.openFileCount(), 0u);
        // The failed open must hand its text space back to the pool, or repeated failures would
        // use the pool up.
        EXPECT_EQ(localPool.textUsed(), 0u);
        // Every descriptor that was opened was closed again.
        EXPECT_EQ(openDescriptors(), descriptorsBefore);
        // A create is expected where the fault hits the create itself, and in the append case that
        // fails at the seek: the file does not exist there, so the append creates it first. The
        // other append cases fail at the open with something other than a missing file and must
        // not create one.
        EXPECT_EQ(injector.count(CallKind::create), 0u + (c.call == CallKind::create || c.call == CallKind::seek));
        // The number is free again.
        EXPECT_EQ(codeOf([&] { local.openDataFile("I", 1, "autocor.dat", 128); }), code::none);
    }
}

TEST_F(DataFilesTest, ReadAndWriteFaultsLeaveTheFileAsItWas) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += "1,";
    scratch.put("autocor.dat", bytes);
    files.openDataFile("I", 1, "autocor.dat", 128);
    files.openDataFile("O", 2, "autograf.dat", 128);
    writeFirstLine(files);
    faults.inject(CallKind::read, 2, deviceFailure(host::device::generalFailure));
    int read = 0;
    EXPECT_EQ(codeOf([&] {
                  // The 200 bytes fill one block and part of a second. The loop ends by the
                  // failure, and read then holds the number of fields that were returned, since
                  // the failing call skips the increment.
                  for (; read <= 100; ++read) files.readNumber(1);
              }),
              code::deviceIoError);
    EXPECT_EQ(read, 63);   // the 64th field's comma ends the first block

    struct Case {
        host::SystemStatus status;
        ErrorCode expected;
    };
    const std::vector<Case> cases = {
        {dosFailure(host::dos::accessDenied), code::accessError},
        {deviceFailure(host::device::generalFailure), code::deviceIoError},
        {deviceFailure(host::device::writeProtected), code::writeProtected},
        {dosFailure(host::dos::invalidHandle), code::deviceFault},
    };
    // Starts from the writes already made, so the first fault is set for write 5. Each failing
    // statement uses exactly one call, because these errors are not retried, and the numbers stay
    // in step through the loop.
    unsigned nth = faults.count(CallKind::write);
    for (const Case& c : cases) {
        faults.inject(CallKind::write, ++nth, c.status);
        EXPECT_EQ(codeOf([&] { files.writeNumber(2, 1.0L); }), c.expected);
        faults.inject(CallKind::write, ++nth, c.status);
        EXPECT_EQ(codeOf([&] { files.endFileLine(2); }), c.expected);
        faults.inject(CallKind::write, ++nth, c.status);
        EXPECT_EQ(codeOf([&] { files.writeZoneSeparator(2); }), c.expected);
    }
    EXPECT_EQ(scratch.contents("autograf.dat"), firstLine);
    // A write fault changes no column: the next zone still starts at 0.
    files.writeZoneSeparator(2);
    // A zone separator at column 0 gives 14 blanks. Had one of the failed numbers moved the column
    // by its three characters, there would be only 11.
    EXPECT_EQ(scratch.contents("autograf.dat"), firstLine + std::string(14, ' '));
}

// The bytes are taken but not counted: the output is cut back to its last
// line end all the same.
TEST_F(DataFilesTest, DeviceErrorOnAWriteThatSucceededIsRaisedAfterTheBytesWereTaken) {
    files.openDataFile("O", 2, "autograf.dat", 128);
    writeFirstLine(files);
    faults.inject(CallKind::write, 5, deviceSignalled(10));   // write fault
    EXPECT_EQ(codeOf([&] { files.writeNumber(2, 1.0L); }), code::mediaError);
    // The device error stays readable after the failure has been raised, with the number that the
    // host signalled.
    EXPECT_EQ(files.pendingDeviceError(), 10);
    EXPECT_EQ(scratch.contents("autograf.dat"), firstLine);
    // An appended file keeps them.
    files.closeAllFiles();
    files.openDataFile("A", 2, "autograf.dat", 128);
    // The injector goes on counting over the close and the new open, so the first write to the
    // appended file is number 6.
    faults.inject(CallKind::write, 6, deviceSignalled(10));
    EXPECT_EQ(codeOf([&] { files.writeNumber(2, 1.0L); }), code::mediaError);
    // The appended file may hold lines from before this open, and it is not cut back: the bytes
    // that the host took remain after the failure.
    EXPECT_EQ(scratch.contents("autograf.dat"), firstLine + " 1 ");
}

}  // namespace
}  // namespace autocor::testing
