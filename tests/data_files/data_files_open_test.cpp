// Opening data files: the host's errno table and the error each condition
// raises, the checks in their order, names, devices, the text space and the
// open-file list.
#include <cerrno>
#include <string>
#include <vector>

#include "tests/data_files/data_files_support.h"
#include "tests/support/extended_values.h"

namespace autocor::host {
namespace {

// Checks two steps in a row: the errno and the kind of call become a SystemStatus, and that status
// becomes the error code the run raises.
TEST(FileSystemErrno, EachConditionHasItsDosErrorOrDeviceError) {
    struct Row {
        int error;
        CallKind call;
        std::uint16_t dosError;
        std::int8_t deviceError;
        bool interrupted;
        ErrorCode reported;   // what the run raises for it (0: no failure)
    };
    // The kind of call matters as well as the errno: ENOSPC from a write is no failure here, since
    // the short count tells of it, while ENOSPC from a create is access denied.
    const std::vector<Row> rows = {
        {ENOENT, CallKind::open, dos::fileNotFound, noDeviceError, false, code::fileNotFound},
        {ENOTDIR, CallKind::create, dos::pathNotFound, noDeviceError, false, code::pathNotFound},
        {ENAMETOOLONG, CallKind::open, dos::pathNotFound, noDeviceError, false, code::pathNotFound},
        {ELOOP, CallKind::open, dos::pathNotFound, noDeviceError, false, code::pathNotFound},
        {EMFILE, CallKind::open, dos::tooManyOpenFiles, noDeviceError, false, code::tooManyFiles},
        {ENFILE, CallKind::create, dos::tooManyOpenFiles, noDeviceError, false, code::tooManyFiles},
        {EACCES, CallKind::create, dos::accessDenied, noDeviceError, false, code::accessError},
        {EPERM, CallKind::open, dos::accessDenied, noDeviceError, false, code::accessError},
        {EISDIR, CallKind::read, dos::accessDenied, noDeviceError, false, code::accessError},
        {EBADF, CallKind::write, dos::invalidHandle, noDeviceError, false, code::deviceFault},
        {ENOMEM, CallKind::open, dos::insufficientMemory, noDeviceError, false, code::outOfMemory},
        {ENOSPC, CallKind::write, 0, noDeviceError, false, code::none},   // a short write: 61
        {EDQUOT, CallKind::write, 0, noDeviceError, false, code::none},
        {EFBIG, CallKind::write, 0, noDeviceError, false, code::none},
        {ENOSPC, CallKind::create, dos::accessDenied, noDeviceError, false, code::accessError},
        {EROFS, CallKind::create, dos::generalFailure, device::writeProtected, false, code::writeProtected},
        {ENXIO, CallKind::open, dos::generalFailure, device::notReady, false, code::diskNotReady},
        {ENOMEDIUM, CallKind::open, dos::generalFailure, device::notReady, false, code::diskNotReady},
        {EMEDIUMTYPE, CallKind::open, dos::generalFailure, device::unknownMedia, false, code::mediaError},
        {EIO, CallKind::read, dos::generalFailure, device::generalFailure, false, code::deviceIoError},
        {EIO, CallKind::write, dos::generalFailure, device::generalFailure, false, code::deviceIoError},
        {EINTR, CallKind::read, 0, noDeviceError, true, code::none},
        {EINTR, CallKind::write, 0, noDeviceError, true, code::none},
        {EOVERFLOW, CallKind::open, dos::generalFailure, noDeviceError, false, code::deviceFault},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("errno " + std::to_string(row.error));
        const SystemStatus status = statusOfErrno(row.error, row.call);
        EXPECT_EQ(status.dosError, row.dosError);
        EXPECT_EQ(status.deviceError, row.deviceError);
        EXPECT_EQ(status.interrupted, row.interrupted);
        // The device error must be looked at first, because rows that have one also carry
        // dos::generalFailure. EROFS gives writeProtected this way; by its DOS error alone it
        // would give deviceFault, as EOVERFLOW does.
        const ErrorCode reported = status.deviceError != noDeviceError
                                       ? deviceErrorCode(static_cast<unsigned>(status.deviceError))
                                       : (status.failed() ? systemErrorCode(status.dosError) : code::none);
        EXPECT_EQ(reported, row.reported);
    }
}

}  // namespace
}  // namespace autocor::host

namespace autocor::testing {
namespace {

// The order is mode, name, record length, number already open, and only then the file itself.
TEST_F(DataFilesTest, ArgumentChecksComeInTheirOrder) {
    scratch.put("autocor.dat", "1");
    // Number 7 stays open throughout, so that rows can collide with it.
    ASSERT_EQ(codeOf([&] { files.openDataFile("I", 7, "autocor.dat", 128); }), code::none);
    struct Case {
        const char* what;
        std::string mode;
        std::int16_t fileNumber;
        std::string name;
        std::int16_t recordLength;
        ErrorCode expected;
    };
    // Several rows break two rules at once, and the expected code shows which is checked first.
    // Mode R with number 7 and length 0 gives illegalArgument, so the length comes before the open
    // number. 32736 is one more than the longest record accepted.
    const std::vector<Case> cases = {
        {"empty mode before an empty name", "", 1, "", 0, code::badFileMode},
        {"no mode letter", "X", 1, "x.dat", 128, code::badFileMode},
        {"a digit is no mode letter", "1", 1, "x.dat", 128, code::badFileMode},
        {"empty name before a bad record length", "R", 1, "", 0, code::badFileName},
        {"record length 0", "R", 1, "x.dat", 0, code::illegalArgument},
        {"record length -1", "r", 1, "x.dat", -1, code::illegalArgument},
        {"record length 32736", "R", 1, "x.dat", 32736, code::illegalArgument},
        {"bad record length before an open number", "R", 7, "x.dat", 0, code::illegalArgument},
        {"number already open, before the missing file", "I", 7, "missing.dat", 128, code::fileAlreadyOpen},
        {"number already open, whatever the mode", "O", 7, "x.dat", 128, code::fileAlreadyOpen},
        {"missing input file", "I", 1, "missing.dat", 128, code::fileNotFound},
        {"missing input file through a device-like name", "I", 1, "NULLX.DAT", 128, code::fileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(codeOf([&] { files.openDataFile(c.mode, c.fileNumber, c.name, c.recordLength); }), c.expected);
        // After each refusal only file 7 may remain, with its header and its 128-byte input
        // buffer.
        EXPECT_EQ(files.openFileCount(), 1u);
        EXPECT_EQ(pool.textUsed(), DataFiles::recordHeaderBytes + 128);
        // Mode O on the open number 7 must be refused before x.dat is created.
        EXPECT_FALSE(scratch.exists("x.dat"));
    }
}

TEST_F(DataFilesTest, ModeLetterIsTheFirstCharacterInEitherCase) {
    scratch.put("autocor.dat", "4");
    // The length 0 passes here, and -5 does for output below, because only mode R checks the
    // record length.
    EXPECT_EQ(codeOf([&] { files.openDataFile("input, whatever follows", 1, "autocor.dat", 0); }), code::none);
    EXPECT_EQ(files.readNumber(1), 4.0L);
    EXPECT_EQ(codeOf([&] { files.openDataFile("oX", 2, "autograf.dat", -5); }), code::none);
    EXPECT_EQ(codeOf([&] { files.openDataFile("a", 3, "more.dat", 0); }), code::none);
    EXPECT_EQ(codeOf([&] { files.openDataFile("b", 4, "b.dat", 0); }), code::none);
    // 32735 and 1 are the two ends of the range that mode R accepts.
    EXPECT_EQ(codeOf([&] { files.openDataFile("R", 5, "r.dat", 32735); }), code::none);
    EXPECT_EQ(codeOf([&] { files.openDataFile("R", 6, "r1.dat", 1); }), code::none);
    // Record sizes: a header plus the buffer (128 input, 1 output/append/B, the record length).
    const std::size_t h = DataFiles::recordHeaderBytes;
    // With the 12-byte header that the text space test below relies on, this is 140 for the input,
    // 39 for the three one-byte buffers, 32747 for the longest record and 13 for the shortest:
    // 32939 in all.
    EXPECT_EQ(pool.textUsed(), (h + 128) + (h + 1) * 3 + (h + 32735) + (h + 1));
    files.closeAllFiles();
    EXPECT_EQ(pool.textUsed(), 0u);
    EXPECT_EQ(files.openFileCount(), 0u);
    // Append, B and R create a missing file just as output does; of the modes used here only input
    // needs the file to be there.
    for (const char* made : {"autograf.dat", "more.dat", "b.dat", "r.dat", "r1.dat"}) {
        EXPECT_TRUE(scratch.exists(made)) << made;
    }
}

TEST_F(DataFilesTest, FailedOpenGivesItsRecordBackAndLeavesTheNumberFree) {
    EXPECT_EQ(codeOf([&] { files.openDataFile("I", 1, "autocor.dat", 128); }), code::fileNotFound);
    EXPECT_EQ(pool.textUsed(), 0u);
    EXPECT_EQ(files.openFileCount(), 0u);
    scratch.put("autocor.dat", "3");
    // Uses number 1 again on purpose: an entry left by the failed open would give fileAlreadyOpen
    // here.
    ASSERT_EQ(codeOf([&] { files.openDataFile("I", 1, "autocor.dat", 128); }), code::none);
    EXPECT_EQ(files.readNumber(1), 3.0L);
}

// Builds its own objects instead of using the fixture, because the pool needs a chosen size.
TEST(DataFilesTextSpace, RecordThatDoesNotFitGives14AndLeavesTheListAsItWas) {
    ScratchDirectory scratch;
    scratch.put("autocor.dat", "1");
    host::PosixFileSystem real{scratch.path()};
    // Room for one input record (140 bytes) and one output record (13), not a second output record.
    ArrayPool pool(140 + 13 + 12);
    DataFiles files(real, pool);
    EXPECT_EQ(codeOf([&] { files.openDataFile("I", 1, "autocor.dat", 128); }), code::none);
    EXPECT_EQ(codeOf([&] { files.openDataFile("O", 2, "autograf.dat", 128); }), code::none);
    // 165 bytes less 140 and 13 leaves 12, one short of the 13 that an output record needs.
    EXPECT_EQ(codeOf([&] { files.openDataFile("O", 3, "third.dat", 128); }), code::outOfTextSpace);
    // The space is claimed before the file is created, so a record that does not fit leaves no
    // empty file behind.
    EXPECT_FALSE(scratch.exists("third.dat"));
    EXPECT_EQ(files.openFileCount(), 2u);
    EXPECT_EQ(pool.textUsed(), 153u);
}

TEST_F(DataFilesTest, InputNameFindsTheFileWhateverItsCase) {
    // The files in `present` are numbered from 1 as listed, and expectedContents is the number of
    // the one that must be opened.
    struct Case {
        std::vector<std::string> present;
        std::string expectedContents;
    };
    const std::vector<Case> cases = {
        {{"autocor.dat"}, "1"},
        {{"AutoCor.Dat"}, "1"},
        // Exact upper case first, else the byte-wise smallest match.
        {{"autocor.dat", "AUTOCOR.DAT"}, "2"},
        {{"autocor.dat", "AUTOcor.dat", "Autocor.dat"}, "2"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        int n = 0;
        // Each file holds its own position in the list, so the number read back tells which was
        // chosen. In the last case AUTOcor.dat, the second, wins over Autocor.dat because 'U'
        // sorts before 'u', and over autocor.dat because 'A' sorts before 'a', so the exact
        // spelling asked for gets no preference.
        for (const std::string& name : c.present) dir.put(name, std::to_string(++n));
        host::PosixFileSystem fs{dir.path()};
        ArrayPool localPool;
        DataFiles local(fs, localPool);
        local.openDataFile("I", 1, "autocor.dat", 128);
        EXPECT_EQ(local.readNumber(1), std::stold(c.expectedContents)) << c.present.front();
    }
}

TEST_F(DataFilesTest, MissingInputIsError53EvenBesideASimilarName) {
    // The names differ only by something added after or before, so a match on part of a name would
    // find one of them.
    scratch.put("autocor.dat.bak", "1");
    scratch.put("xautocor.dat", "1");
    EXPECT_EQ(codeOf([&] { files.openDataFile("I", 1, "autocor.dat", 128); }), code::fileNotFound);
    // A failed input open must not create the file, in the spelling given or in upper case.
    EXPECT_FALSE(scratch.exists("autocor.dat"));
    EXPECT_FALSE(scratch.exists("AUTOCOR.DAT"));
}

TEST_F(DataFilesTest, OutputIsCreatedAsSpelledOrEmptiesTheFileFound) {
    files.openDataFile("O", 2, "autograf.dat", 128);
    EXPECT_TRUE(scratch.exists("autograf.dat"));
    EXPECT_FALSE(scratch.exists("AUTOGRAF.DAT"));
    EXPECT_EQ(scratch.contents("autograf.dat"), "");
    files.closeAllFiles();

    ScratchDirectory other;
    // Long enough that any old bytes left behind the new line would show up in the comparison at
    // the end.
    other.put("AutoGraf.DAT", std::string(5000, 'x'));
    host::PosixFileSystem fs{other.path()};
    ArrayPool localPool;
    DataFiles local(fs, localPool);
    local.openDataFile("O", 2, "autograf.dat", 128);
    // Checked before anything is written: the file is emptied by the open, not by the first write
    // or the close.
    EXPECT_EQ(other.contents("AutoGraf.DAT"), "");
    local.writeNumber(2, 1.0L);
    local.endFileLine(2);
    local.closeAllFiles();
    // The number is written with a blank before and after it, and the line ends in CR LF. It goes
    // into the file that was found, under its old spelling.
    EXPECT_EQ(other.contents("AutoGraf.DAT"), " 1 \r\n");
    EXPECT_FALSE(other.exists("autograf.dat"));
}

TEST_F(DataFilesTest, NameIsCutTo255Characters) {
    // 259 characters, of which the first 255 are kept, so the whole ".dat" falls off. 255 is also
    // the longest single file name that common Linux file systems take, so the cut name can still
    // be created.
    const std::string name = std::string(255, 'n') + ".dat";
    files.openDataFile("O", 2, name, 128);
    files.closeAllFiles();
    EXPECT_TRUE(scratch.exists(std::string(255, 'n')));
}

TEST_F(DataFilesTest, NamesWithDirectories) {
    std::filesystem::create_directory(scratch.pathOf("Data"));
    scratch.put("Data/autocor.dat", "8");
    // The directory on disk is "Data", so the search that ignores case covers directories in the
    // name as well as the file.
    EXPECT_EQ(codeOf([&] { files.openDataFile("I", 1, "data/autocor.dat", 128); }), code::none);
    EXPECT_EQ(files.readNumber(1), 8.0L);
    // A missing directory gives pathNotFound for output and for input alike; fileNotFound is kept
    // for a name whose directory exists.
    EXPECT_EQ(codeOf([&] { files.openDataFile("O", 2, "nodir/autograf.dat", 128); }), code::pathNotFound);
    EXPECT_EQ(codeOf([&] { files.openDataFile("I", 3, "nodir/autocor.dat", 128); }), code::pathNotFound);
    // A file where a directory should be.
    EXPECT_EQ(codeOf([&] { files.openDataFile("O", 4, "data/autocor.dat/x", 128); }), code::pathNotFound);
    // The three failed opens must have left nothing, so only file 1 and its record remain.
    EXPECT_EQ(files.openFileCount(), 1u);
    EXPECT_EQ(pool.textUsed(), DataFiles::recordHeaderBytes + 128);
}

TEST_F(DataFilesTest, DanglingSymbolicLinks) {
    // A link into a directory that is not there leads nowhere: path not
    // found, as a missing directory in the name itself; a link to a missing
    // file in a directory that is there is created through, or not found
    // when it is read.
    std::filesystem::create_directory(scratch.pathOf("there"));
    // The first argument is the link's target, resolved from the directory the link lies in, so
    // all three point below the scratch directory.
    std::filesystem::create_symlink("nodir/autograf.dat", scratch.pathOf("autograf.dat"));
    std::filesystem::create_symlink("there/made.dat", scratch.pathOf("made.dat"));
    std::filesystem::create_symlink("there/gone.dat", scratch.pathOf("gone.dat"));
    EXPECT_EQ(codeOf([&] { files.openDataFile("O", 2, "autograf.dat", 128); }), code::pathNotFound);
    EXPECT_EQ(codeOf([&] { files.openDataFile("A", 3, "autograf.dat", 128); }), code::pathNotFound);
    // The directory "there" exists and only the file is missing, which makes this fileNotFound and
    // not pathNotFound.
    EXPECT_EQ(codeOf([&] { files.openDataFile("I", 1, "gone.dat", 128); }), code::fileNotFound);
    EXPECT_EQ(files.openFileCount(), 0u);
    EXPECT_EQ(codeOf([&] { files.openDataFile("O", 4, "made.dat", 128); }), code::none);
    files.closeAllFiles();
    // The new file appears at the link's target. The check after it makes sure that the refused
    // opens did not create the missing directory.
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.pathOf("there/made.dat")));
    EXPECT_FALSE(std::filesystem::exists(scratch.pathOf("nodir")));
}

// The name is found but is a directory, so the error is neither of the not-found ones, and both
// modes report the same.
TEST_F(DataFilesTest, DirectoryWhereTheFileShouldBeIsAccessDenied) {
    std::filesystem::create_directory(scratch.pathOf("autograf.dat"));
    std::filesystem::create_directory(scratch.pathOf("autocor.dat"));
    EXPECT_EQ(codeOf([&] { files.openDataFile("O", 2, "autograf.dat", 128); }), code::accessError);
    EXPECT_EQ(codeOf([&] { files.openDataFile("I", 1, "autocor.dat", 128); }), code::accessError);
    EXPECT_EQ(files.openFileCount(), 0u);
    EXPECT_EQ(pool.textUsed(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(scratch.pathOf("autograf.dat")));
}

TEST_F(DataFilesTest, Devices) {
    // The null device takes every write and reads as an empty file.
    EXPECT_EQ(codeOf([&] { files.openDataFile("O", 2, "null:anything", 128); }), code::none);
    // These writes leave nothing to compare; the point is that none of them raises an error.
    files.writeNumber(2, 1.0L);
    files.writeZoneSeparator(2);
    files.endFileLine(2);
    EXPECT_EQ(codeOf([&] { files.openDataFile("I", 1, "NULL:", 128); }), code::none);
    // The device reads as empty, so the very first number is already past the end.
    EXPECT_EQ(codeOf([&] { files.readNumber(1); }), code::inputPastEnd);
    // The other devices are not there on this host.
    std::int16_t number = 10;
    // The spellings mix upper and lower case, and one has text after the colon, to show that
    // neither hides a device name.
    for (const char* name : {"KYBD:", "scrn:", "LPT1:", "lpt2:x", "LPT3:", "COM1:", "com2:"}) {
        // Each name gets a number of its own, 10 to 16, so fileAlreadyOpen can never stand in for
        // the device error.
        EXPECT_EQ(codeOf([&] { files.openDataFile("O", number++, name, 128); }), code::deviceIoError) << name;
    }
    EXPECT_EQ(files.openFileCount(), 2u);
    // The null device takes ordinary records: two headers, the 128-byte input buffer and one byte
    // for output.
    EXPECT_EQ(pool.textUsed(), 2 * DataFiles::recordHeaderBytes + 128 + 1);
    // Nothing was made of these names in the directory.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(DataFilesTest, AppendKeepsTheFileAndWritesAtItsEnd) {
    scratch.put("log.dat", "old\r\n");
    // The record length of 0 is accepted because append does not use it.
    files.openDataFile("A", 3, "log.dat", 0);
    files.writeNumber(3, 2.0L);
    // Appending to a missing file creates it.
    files.openDataFile("A", 4, "new.dat", 0);
    files.writeNumber(4, 0.5L);
    files.closeAllFiles();
    // The old bytes stay and the number follows them directly. No line was ended, so there is no
    // CR LF after it, and one half is written without a zero before the point.
    EXPECT_EQ(scratch.contents("log.dat"), "old\r\n 2 ");
    EXPECT_EQ(scratch.contents("new.dat"), " .5 ");
}

TEST_F(DataFilesTest, ClosesInOpeningOrderAndGoesOnPastAFailingClose) {
    scratch.put("autocor.dat", "1");
    files.openDataFile("I", 1, "autocor.dat", 128);
    files.openDataFile("O", 2, "autograf.dat", 128);
    // File numbers may be negative.
    files.openDataFile("O", -3, "third.dat", 128);
    files.writeNumber(-3, 1.0L);
    // The first two closes fail in different ways, one with a DOS error and one with a device
    // error, so the third file is closed only if neither failure stops the loop.
    faults.inject(host::CallKind::close, 1, dosFailure(host::dos::invalidHandle));
    faults.inject(host::CallKind::close, 2, deviceFailure(host::device::generalFailure));
    files.closeAllFiles();
    EXPECT_EQ(files.openFileCount(), 0u);
    // Records are given back even for the files whose close failed.
    EXPECT_EQ(pool.textUsed(), 0u);
    std::vector<host::FileHandle> opened, closed;
    for (const auto& call : faults.calls()) {
        // The handles are learned from the reads and writes: file 1 is the only one read and file
        // -3 the only one written to, so the first entry is the input's and the last is file -3's.
        if (call.kind == host::CallKind::read || call.kind == host::CallKind::write) opened.push_back(call.handle);
        if (call.kind == host::CallKind::close) closed.push_back(call.handle);
    }
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_EQ(closed.front(), opened.front());   // the input file first
    EXPECT_EQ(closed.back(), opened.back());     // the last one opened last
    // The number written to the last file must be on disk in spite of the two failures before it.
    EXPECT_EQ(scratch.contents("third.dat"), " 1 ");
    files.closeAllFiles();                         // nothing left to close
    // Still three: a file whose close failed has left the list and is not closed a second time.
    EXPECT_EQ(faults.count(host::CallKind::close), 3u);
}

}  // namespace
}  // namespace autocor::testing
