// Writing "autograf.dat" and reading numbers: exact bytes, zones, mode
// checks, one write per piece, and whole lines in one write with every
// failure at its piece.
#include <cmath>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "runtime/soft_extended.h"
#include "runtime/statement.h"
#include "number_text/number_text.h"
#include "tests/data_files/data_files_support.h"
#include "tests/support/extended_values.h"

namespace autocor::testing {
namespace {

using namespace std::string_literals;

TEST_F(DataFilesTest, TwoLinesOfTheGraphAreThe39BytesOfTheExample) {
    files.openDataFile("O", 2, "autograf.dat", 128);
    files.writeNumber(2, 0.0L);
    files.writeZoneSeparator(2);
    files.writeNumber(2, 1.0f);
    files.endFileLine(2);
    files.writeNumber(2, 1.0f);
    files.writeZoneSeparator(2);
    files.writeNumber(2, 0.5L);
    files.endFileLine(2);
    const std::string expected = " 0 " + std::string(11, ' ') + " 1 \r\n" + " 1 " + std::string(11, ' ') + " .5 \r\n";
    ASSERT_EQ(expected.size(), 39u);
    // Each piece is in the file as soon as it was written: no closing needed.
    EXPECT_EQ(scratch.contents("autograf.dat"), expected);
    // One write per piece, of exactly its own bytes.
    std::vector<std::size_t> writes;
    for (const auto& call : faults.calls()) {
        if (call.kind == host::CallKind::write) writes.push_back(call.size);
    }
    EXPECT_EQ(writes, (std::vector<std::size_t>{3, 11, 3, 2, 3, 11, 4, 2}));
    files.closeAllFiles();
    EXPECT_EQ(scratch.contents("autograf.dat"), expected);   // nothing added at closing
}

TEST_F(DataFilesTest, ZoneSeparatorPadsToTheNextZone) {
    struct Case {
        std::vector<long double> before;   // numbers written on the line first
        std::size_t column;                // their bytes
        std::size_t blanks;
    };
    const std::vector<Case> cases = {
        {{}, 0, 14},
        {{1.0L}, 3, 11},
        {{-12345678.0L, 1.0L}, 13, 1},
        {{1.0L, 1.0L, -123456.0L}, 14, 14},
        {{-12345678.0L, -12345678.0L, -123456.0L}, 28, 14},
        {{-12345678.0L, -12345678.0L, -12345678.0L}, 30, 12},
    };
    std::int16_t number = 1;
    for (const Case& c : cases) {
        const std::string name = "zone" + std::to_string(number) + ".dat";
        files.openDataFile("O", number, name, 128);
        std::string text;
        for (long double value : c.before) {
            files.writeNumber(number, extendedOf(value));
            text += std::string(formatNumber(extendedOf(value))->view());
        }
        ASSERT_EQ(text.size(), c.column);
        files.writeZoneSeparator(number);
        EXPECT_EQ(scratch.contents(name), text + std::string(c.blanks, ' ')) << "column " << c.column;
        ++number;
    }
}

TEST_F(DataFilesTest, ColumnCountsFromTheLastLineEnd) {
    files.openDataFile("O", 2, "autograf.dat", 128);
    files.writeNumber(2, 1.0f);
    files.endFileLine(2);
    files.writeZoneSeparator(2);
    files.writeNumber(2, 1.0f);
    files.writeZoneSeparator(2);
    EXPECT_EQ(scratch.contents("autograf.dat"), " 1 \r\n" + std::string(14, ' ') + " 1 " + std::string(11, ' '));
}

TEST_F(DataFilesTest, ModeAndNumberChecksOfEveryOperation) {
    scratch.put("autocor.dat", "1,2");
    files.openDataFile("I", 1, "autocor.dat", 128);
    files.openDataFile("O", 2, "autograf.dat", 128);
    files.openDataFile("B", 3, "b.dat", 128);
    files.openDataFile("A", 4, "a.dat", 128);
    const soft::Extended infinity = soft::infinity(false);
    struct Case {
        const char* what;
        std::function<void()> operation;
        ErrorCode expected;
    };
    const std::vector<Case> cases = {
        {"read a number not open", [&] { files.readNumber(9); }, code::badFileMode},
        {"read an output file", [&] { files.readNumber(2); }, code::badFileMode},
        {"read an append file", [&] { files.readNumber(4); }, code::badFileMode},
        {"read a binary file", [&] { files.readNumber(3); }, code::badFileMode},
        {"write a number not open", [&] { files.writeNumber(9, 1.0f); }, code::badFileMode},
        {"write an input file", [&] { files.writeNumber(1, 1.0f); }, code::badFileMode},
        {"write a binary file", [&] { files.writeNumber(3, 1.0f); }, code::badFileMode},
        {"no text for infinity, before the number check", [&] { files.writeNumber(9, infinity); }, code::overflow},
        {"no text for NaN", [&] { files.writeNumber(2, soft::quietNaN()); }, code::overflow},
        {"zone in a number not open", [&] { files.writeZoneSeparator(9); }, code::badFileMode},
        {"zone in an input file", [&] { files.writeZoneSeparator(1); }, code::badFileMode},
        {"zone in a binary file", [&] { files.writeZoneSeparator(3); }, code::badFileMode},
        {"line end in a number not open", [&] { files.endFileLine(9); }, code::badFileMode},
        {"line end in an input file", [&] { files.endFileLine(1); }, code::badFileMode},
        {"line end in a binary file", [&] { files.endFileLine(3); }, code::badFileMode},
    };
    for (const Case& c : cases) EXPECT_EQ(codeOf(c.operation), c.expected) << c.what;
    // None of them wrote or read anything.
    EXPECT_EQ(faults.count(host::CallKind::write), 0u);
    EXPECT_EQ(faults.count(host::CallKind::read), 2u);   // the first block at opening, and its end
    EXPECT_EQ(files.readNumber(1), 1.0L);
    EXPECT_EQ(files.readNumber(1), 2.0L);
    EXPECT_EQ(scratch.contents("autograf.dat"), "");
}

TEST_F(DataFilesTest, ReadNumberGivesWhatTheNumberSyntaxMakesOfEachField) {
    // Values as parseNumber gives them, at 64 bits: 0.1 is not rounded to a single here.
    scratch.put("autocor.dat", "1, 2.5\r\n-3E2\t\r\n0.1\r\n\r\nabc,\t7,&H10\r\n"s + std::string(300, '9') + "\x1a" "5");
    files.openDataFile("I", 1, "autocor.dat", 128);
    // 0.1 as the nearest extended value: 0xCCCCCCCCCCCCCCCD * 2^-67.
    const soft::Extended tenth = extendedFromParts(false, 0xCCCCCCCCCCCCCCCDull, -67);
    const std::vector<soft::Extended> expected = {
        soft::fromFloat(1), soft::fromFloat(2.5f), soft::fromFloat(-300), tenth,
        soft::zero(false), soft::zero(false), soft::zero(false), soft::fromFloat(16), soft::zero(false), soft::zero(false)};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(files.readNumber(1), expected[i]) << "field " << i;
    }
    EXPECT_EQ(codeOf([&] { files.readNumber(1); }), code::inputPastEnd);
    EXPECT_EQ(codeOf([&] { files.readNumber(1); }), code::inputPastEnd);
}

TEST_F(DataFilesTest, RecordModeReadsAndWrites) {
    scratch.put("rec.dat", "6,7");
    files.openDataFile("R", 5, "REC.DAT", 2);
    EXPECT_EQ(files.readNumber(5), 6.0L);
    EXPECT_EQ(files.readNumber(5), 7.0L);
    EXPECT_EQ(codeOf([&] { files.readNumber(5); }), code::inputPastEnd);
    files.openDataFile("R", 6, "new.dat", 16);
    files.writeNumber(6, 1.0L);
    files.endFileLine(6);
    EXPECT_EQ(scratch.contents("new.dat"), " 1 \r\n");
}

TEST_F(DataFilesTest, ManyMegabytesAreReadBlockByBlock) {
    // 4 MB of arbitrary bytes: every byte value but 26, long lines, NULs.
    std::string bytes;
    bytes.reserve(4u << 20);
    std::uint32_t state = 12345;
    while (bytes.size() < (4u << 20)) {
        state = state * 1103515245u + 12345u;
        char c = static_cast<char>(state >> 24);
        if (c == 26) c = '7';
        bytes += c;
    }
    scratch.put("autocor.dat", bytes);
    files.openDataFile("I", 1, "autocor.dat", 128);
    // Every field takes at least one byte, and no read follows the end:
    // more fields than bytes, or more reads than blocks, would go on for ever.
    const std::size_t blockReads = (4u << 20) / 128 + 1;
    std::size_t fields = 0;
    while (codeOf([&] { files.readNumber(1); }) == code::none) {
        ASSERT_LE(++fields, bytes.size()) << "more fields than bytes: the end of data is never met";
        ASSERT_LE(faults.calls().size(), blockReads + 1) << "reads past the end of the file: the end is not kept";
    }
    EXPECT_GT(fields, 10000u);
    for (const auto& call : faults.calls()) {
        if (call.kind == host::CallKind::read) {
            ASSERT_EQ(call.size, 128u);
        }
    }
    EXPECT_EQ(faults.count(host::CallKind::read), blockReads);
}


// The lines of the example written as whole lines: the same bytes, one
// write per line.
TEST_F(DataFilesTest, AWholeLineIsOneWriteOfTheBytesOfItsPieces) {
    files.openDataFile("O", 2, "autograf.dat", 128);
    for (const long double coefficient : {1.0L, 0.5L}) {
        const LinePiece line[] = {LinePiece::number(coefficient == 1.0L ? 0.0L : 1.0L), LinePiece::zone(),
                                  LinePiece::number(coefficient), LinePiece::lineEnd()};
        files.writeLine(2, line);
    }
    // A zone after a line end starts at column 0, as after endFileLine.
    const LinePiece zoneOnly[] = {LinePiece::zone()};
    files.writeLine(2, zoneOnly);
    const std::string expected = " 0 " + std::string(11, ' ') + " 1 \r\n" + " 1 " + std::string(11, ' ') + " .5 \r\n";
    EXPECT_EQ(scratch.contents("autograf.dat"), expected + std::string(14, ' '));
    std::vector<std::size_t> writes;
    for (const auto& call : faults.calls()) {
        if (call.kind == host::CallKind::write) writes.push_back(call.size);
    }
    EXPECT_EQ(writes, (std::vector<std::size_t>{19, 20, 14}));
}

// Where the failure of a line is reported, and what the file keeps: a write
// that stops after k bytes is charged to the piece holding byte k, and the
// run's call point gives it that piece's location. An output emptied at its
// open is cut back to its last line end; one appended to keeps the k bytes.
TEST_F(DataFilesTest, ALineThatFailsPartwayIsChargedToThePieceOfTheFirstByteNotWritten) {
    const std::string line = " 1 " + std::string(11, ' ') + " .5 \r\n";   // pieces end at 3, 14, 18, 20
    const LinePiece pieces[] = {LinePiece::number(1.0L), LinePiece::zone(), LinePiece::number(0.5L),
                                LinePiece::lineEnd()};
    const Location at[] = {11, 12, 13, 14};
    const auto pieceOf = [](std::size_t byte) -> Location { return byte < 3 ? 11 : byte < 14 ? 12 : byte < 18 ? 13 : 14; };
    const struct {
        const char* what;
        host::SystemStatus secondWrite;   // after the first took `taken` bytes
        ErrorCode code;
    } faultsAfter[] = {
        {"the medium takes no more", host::SystemStatus{}, code::diskFull},
        {"EIO", deviceFailure(host::device::generalFailure), code::deviceIoError},
        {"access denied", dosFailure(host::dos::accessDenied), code::accessError},
    };
    for (const auto& fault : faultsAfter) {
        for (const bool appended : {false, true}) {
            for (std::size_t taken = 0; taken < line.size(); ++taken) {
                SCOPED_TRACE(std::string(fault.what) + ", " + std::to_string(taken) + " bytes taken" +
                             (appended ? ", appended" : ""));
                ScratchDirectory dir;
                host::PosixFileSystem fs{dir.path()};
                host::FaultInjectingFileSystem injector{fs};
                ArrayPool localPool;
                DataFiles local(injector, localPool);
                local.openDataFile(appended ? "A" : "O", 2, "autograf.dat", 128);
                injector.limit(host::CallKind::write, 1, taken);
                if (fault.code == code::diskFull) {
                    injector.limit(host::CallKind::write, 2, 0);
                } else {
                    injector.inject(host::CallKind::write, taken == 0 ? 1 : 2, fault.secondWrite);
                }
                try {
                    callAt(at, [&] { local.writeLine(2, pieces); });
                    ADD_FAILURE() << "no failure";
                } catch (const RunFailure& failure) {
                    EXPECT_EQ(failure.code, fault.code);
                    EXPECT_EQ(failure.location, pieceOf(taken));
                    EXPECT_TRUE(failure.located);
                }
                EXPECT_EQ(dir.contents("autograf.dat"), appended ? line.substr(0, taken) : "");
            }
        }
    }
    // A write that takes part of the line is continued with the rest.
    files.openDataFile("O", 2, "autograf.dat", 128);
    faults.limit(host::CallKind::write, 1, 5);
    files.writeLine(2, pieces);
    EXPECT_EQ(scratch.contents("autograf.dat"), line);
    EXPECT_EQ(faults.count(host::CallKind::write), 2u);
}

// The checks of the pieces, in their order: a number without text after
// the pieces before it are in the file, the mode and number checks at the
// first piece, a termination request before anything is written.
TEST_F(DataFilesTest, TheChecksOfALineAreThoseOfItsPieces) {
    scratch.put("autocor.dat", "1");
    files.openDataFile("I", 1, "autocor.dat", 128);
    files.openDataFile("O", 2, "autograf.dat", 128);
    const long double nan = std::nanl("");
    // The failure and the piece it names (0 up).
    const auto failureOf = [&](std::int16_t file, std::vector<LinePiece> pieces) {
        try {
            files.writeLine(file, pieces);
        } catch (const RunFailure& failure) {
            EXPECT_FALSE(failure.located) << "the run's call point gives the location";
            return std::make_pair(failure.code, unsigned{failure.piece});
        }
        return std::make_pair(code::none, 0u);
    };
    using Failure = std::pair<ErrorCode, unsigned>;
    EXPECT_EQ(failureOf(2, {LinePiece::number(7), LinePiece::zone(), LinePiece::number(nan), LinePiece::lineEnd()}),
              (Failure{code::overflow, 2}));
    EXPECT_EQ(scratch.contents("autograf.dat"), " 7 " + std::string(11, ' '));
    EXPECT_EQ(faults.count(host::CallKind::write), 1u);
    // The column stands after the pieces written.
    EXPECT_EQ(failureOf(2, {LinePiece::number(nan)}), (Failure{code::overflow, 0}));
    EXPECT_EQ(failureOf(2, {LinePiece::zone(), LinePiece::lineEnd()}), (Failure{code::none, 0}));
    EXPECT_EQ(scratch.contents("autograf.dat"), " 7 " + std::string(11, ' ') + std::string(14, ' ') + "\r\n");
    // A number without text comes before the mode check, as in writeNumber.
    EXPECT_EQ(failureOf(9, {LinePiece::number(nan), LinePiece::lineEnd()}), (Failure{code::overflow, 0}));
    EXPECT_EQ(failureOf(9, {LinePiece::number(1), LinePiece::lineEnd()}), (Failure{code::badFileMode, 0}));
    EXPECT_EQ(failureOf(1, {LinePiece::zone(), LinePiece::lineEnd()}), (Failure{code::badFileMode, 0}));
    host::noteTermination(15);
    EXPECT_THROW(files.writeLine(2, std::vector<LinePiece>{LinePiece::lineEnd()}), host::RunTerminated);
    host::clearRequests();
    EXPECT_EQ(faults.count(host::CallKind::write), 2u);
}

// Pieces beyond the 128 bytes of one write go in as few writes as hold
// them.
TEST_F(DataFilesTest, ALongLineGoesInAsFewWritesAsHoldIt) {
    files.openDataFile("O", 2, "autograf.dat", 128);
    std::vector<LinePiece> pieces;
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        pieces.push_back(LinePiece::number(static_cast<float>(-1234567 - i)));   // 9 bytes
        pieces.push_back(LinePiece::zone());
        expected += std::string(formatNumber(static_cast<float>(-1234567 - i))->view());
        expected += std::string(14 - expected.size() % 14, ' ');
    }
    files.writeLine(2, pieces);
    EXPECT_EQ(scratch.contents("autograf.dat"), expected);
    EXPECT_EQ(expected.size(), 12u * 14);
    EXPECT_EQ(faults.count(host::CallKind::write), 2u);   // 16 pieces (112 bytes) in the first
}

}  // namespace
}  // namespace autocor::testing
