// The terminal descriptions: compiled entries built byte by byte for every
// way a file can be read or fail to be, entries compiled by tic(1) into a
// directory of the test's own, and the order of the directories searched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "host/terminfo.h"
#include "tests/host/file_system_scratch.h"

namespace autocor::host {
namespace {

using testing::ScratchDirectory;

// Checks how compiled terminfo entries are read and how they are found by name. Entry builds a
// description in memory whose parts a test can change one at a time, and read hands its bytes to
// hasCursorAddress. The file tests put such bytes into a scratch directory through the
// TerminfoFiles fixture, then ask cursorAddressing or cannotPlaceCursor for a name. The final test
// has tic write the entries, so the lookup also meets files that Entry did not lay out.
constexpr int legacy = 0432;
// Octal 01036 is 0x21E, stored low byte first as 1E 02; 0432 is 0x11A, stored as 1A 01. The tic
// test looks for these same byte pairs.
constexpr int extended = 01036;
constexpr std::int16_t absent = -1;
constexpr std::int16_t cancelled = -2;
const std::string cursorAddress = "\x1b[%i%p1%d;%p2%dH";

// A compiled description, part by part.
struct Entry {
    int magic = legacy;
    std::string names = "test|a test entry";   // the NUL is added
    int booleans = 1;
    int numbers = 2;
    std::vector<std::int16_t> strings;         // the offsets into the table
    std::string table;

    // cup at `at` of a table holding `text` and its NUL, after ten absent strings.
    static Entry withCursorAddress(std::int16_t at, const std::string& text = cursorAddress) {
        Entry entry;
        // cup is string number 10 counted from 0, so ten offsets must stand before it.
        entry.strings.assign(10, absent);
        entry.strings.push_back(at);
        // The NUL is built by count, because a "\0" literal would end at once and add nothing.
        entry.table = text + std::string(1, '\0');
        return entry;
    }

    std::string bytes() const {
        std::string out;
        // Low byte first, whatever the host's byte order. A negative number comes out in two's
        // complement, so -1 becomes FF FF; absent offsets and the negative size depend on this.
        const auto put16 = [&out](int n) {
            out += static_cast<char>(n & 0xFF);
            out += static_cast<char>((n >> 8) & 0xFF);
        };
        put16(magic);
        put16(static_cast<int>(names.size() + 1));
        put16(booleans);
        put16(numbers);
        put16(static_cast<int>(strings.size()));
        put16(static_cast<int>(table.size()));
        out += names;
        out += '\0';
        out.append(static_cast<std::size_t>(booleans), '\1');
        // The numbers must start at an even offset. The default entry has 12 header bytes, 18 for
        // the names with their NUL and 1 boolean, 31 in all, so one pad byte follows.
        if (out.size() % 2 != 0) out += '\0';
        // A count of -1 writes no numbers here, while the header still carries the -1.
        for (int i = 0; i < numbers; ++i) {
            put16(80);
            // The upper half of a 32-bit number. The string offsets below stay 16 bits wide in
            // both formats.
            if (magic == extended) put16(0);
        }
        for (const std::int16_t offset : strings) put16(offset);
        out += table;
        return out;
    }
};

// Three results: true for a usable cup, false for a sound description without one, and no value
// for bytes that cannot be read as a description.
std::optional<bool> read(const std::string& bytes) {
    return hasCursorAddress(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

TEST(Terminfo, CompiledDescriptionsAreReadInBothFormats) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<bool> expected;
    };
    Entry extendedNumbers = Entry::withCursorAddress(0);
    extendedNumbers.magic = extended;
    // Three numbers take 12 bytes here instead of 6, so reading them at the wrong width would look
    // for the offsets in the wrong place.
    extendedNumbers.numbers = 3;
    Entry paddedNames = Entry::withCursorAddress(0);   // names and booleans of odd length
    // Ten characters and the NUL make 11, so with no booleans the names alone call for the pad
    // byte.
    paddedNames.names = "odd|padded";
    paddedNames.booleans = 0;
    Entry cupLater = Entry::withCursorAddress(4, "xyz\0" + cursorAddress);
    Entry fewStrings;
    // Ten strings have the indexes 0 to 9, so index 10 lies past the list although the entry
    // itself is sound.
    fewStrings.strings.assign(10, 0);
    fewStrings.table = std::string(1, '\0');
    Entry withAbsent = Entry::withCursorAddress(absent);
    Entry withCancelled = Entry::withCursorAddress(cancelled);
    Entry empty = Entry::withCursorAddress(0, "");
    Entry badMagic = Entry::withCursorAddress(0);
    badMagic.magic = 0433;
    // The table is 17 bytes long, 16 for the text and 1 for the NUL, so offset 40 points outside
    // it.
    Entry pastTable = Entry::withCursorAddress(40);
    Entry unterminated = Entry::withCursorAddress(0);
    // bytes() takes the size from the table, so the header agrees with the shortened table and the
    // missing NUL is the one thing wrong.
    unterminated.table.pop_back();
    Entry negativeSize = Entry::withCursorAddress(0);
    negativeSize.numbers = -1;
    const std::string whole = Entry::withCursorAddress(0).bytes();

    // The header has 12 bytes, so 11 are one too few. The cut inside the offsets takes off 18
    // bytes: the 17 of the table and one of cup's own offset.
    const Case cases[] = {
        {"legacy format, cup", Entry::withCursorAddress(0).bytes(), true},
        {"32-bit numbers, cup", extendedNumbers.bytes(), true},
        {"names and booleans padded to an even offset", paddedNames.bytes(), true},
        {"cup after another string", cupLater.bytes(), true},
        {"an extended section after the strings", whole + std::string(40, '\x7f'), true},
        {"fewer strings than cup's index", fewStrings.bytes(), false},
        {"cup absent", withAbsent.bytes(), false},
        {"cup cancelled", withCancelled.bytes(), false},
        {"cup empty", empty.bytes(), false},
        {"no header", whole.substr(0, 11), std::nullopt},
        {"wrong magic", badMagic.bytes(), std::nullopt},
        {"cut inside the table", whole.substr(0, whole.size() - 1), std::nullopt},
        {"cut inside the offsets", whole.substr(0, whole.size() - cursorAddress.size() - 2), std::nullopt},
        {"cup past the table", pastTable.bytes(), std::nullopt},
        {"cup without its end", unterminated.bytes(), std::nullopt},
        {"a negative size", negativeSize.bytes(), std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.bytes), c.expected) << c.what;
}

TEST(Terminfo, DirectoriesAreSearchedInTheirOrder) {
    const std::vector<std::string> fixed = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    const auto with = [&fixed](std::vector<std::string> first) {
        first.insert(first.end(), fixed.begin(), fixed.end());
        return first;
    };
    struct Case {
        TerminfoEnvironment environment;
        std::vector<std::string> expected;
    };
    // Empty strings count as unset, like null pointers. In the list ":/a::" there are four parts,
    // and each of the three empty ones stands for /usr/share/terminfo at its own place in the
    // order.
    const Case cases[] = {
        {{}, fixed},
        {{"/own", "/home/u", "/a:/b"}, with({"/own", "/home/u/.terminfo", "/a", "/b"})},
        {{"", "", ""}, fixed},
        {{nullptr, nullptr, ":/a::"}, with({"/usr/share/terminfo", "/a", "/usr/share/terminfo", "/usr/share/terminfo"})},
    };
    for (const Case& c : cases) EXPECT_EQ(terminfoDirectories(c.environment), c.expected);
}

// Descriptions placed by hand: DIRECTORY/c/NAME and DIRECTORY/hex/NAME.
class TerminfoFiles : public ::testing::Test {
protected:
    void place(const std::string& directory, const std::string& sub, const std::string& name, const std::string& bytes) {
        // Creates missing parents and accepts a directory that is already there, so a test may
        // place several files in one directory.
        std::filesystem::create_directories(scratch.pathOf(directory + "/" + sub));
        scratch.put(directory + "/" + sub + "/" + name, bytes);
    }
    // Builds paths without creating anything, so "missing" stays a directory that does not exist.
    std::vector<std::string> in(std::initializer_list<const char*> directories) const {
        std::vector<std::string> paths;
        for (const char* directory : directories) paths.push_back(scratch.pathOf(directory));
        return paths;
    }

    ScratchDirectory scratch;
    const std::string withCup = Entry::withCursorAddress(0).bytes();
    const std::string withoutCup = Entry::withCursorAddress(absent).bytes();
};

TEST_F(TerminfoFiles, TheFirstDescriptionFoundCounts) {
    place("one", "t", "term", withoutCup);
    place("two", "t", "term", withCup);
    place("one", "b", "broken", "not a description");
    place("two", "b", "broken", withoutCup);
    place("two", "68", "hexed", withoutCup);   // 0x68 is 'h'
    EXPECT_EQ(cursorAddressing("term", in({"one", "two"})), CursorAddressing::absent);
    EXPECT_EQ(cursorAddressing("term", in({"two", "one"})), CursorAddressing::present);
    EXPECT_EQ(cursorAddressing("term", in({"missing", "two"})), CursorAddressing::present);
    // A file that is no description does not end the search; the entry in the second directory
    // decides.
    EXPECT_EQ(cursorAddressing("broken", in({"one", "two"})), CursorAddressing::absent);
    EXPECT_EQ(cursorAddressing("hexed", in({"one", "two"})), CursorAddressing::absent);
    // Unknown means that no description was found, which is kept apart from one found without cup.
    EXPECT_EQ(cursorAddressing("other", in({"one", "two"})), CursorAddressing::unknown);
    EXPECT_EQ(cursorAddressing("", in({"one", "two"})), CursorAddressing::unknown);
}

TEST_F(TerminfoFiles, ANameCannotLeadOutOfTheDirectories) {
    // The planted entries lack cup, so a lookup that reached them would answer absent instead of
    // the expected unknown.
    place("outside", "x", "escape", withoutCup);
    place("one", "p", "plain", withoutCup);
    place("one", "x/x", "plain", withoutCup);
    // Without the check, one/./../outside/x/escape and one/x/x/plain would be read.
    EXPECT_EQ(cursorAddressing("../outside/x/escape", in({"one"})), CursorAddressing::unknown);
    EXPECT_EQ(cursorAddressing("x/plain", in({"one"})), CursorAddressing::unknown);
    // An unknown terminal is not held to be incapable; only a description without cup, or the name
    // dumb, gives true in these tests.
    EXPECT_FALSE(cannotPlaceCursor("../outside/x/escape", in({"one"})));
    EXPECT_TRUE(cannotPlaceCursor("plain", in({"one"})));
}

TEST_F(TerminfoFiles, WhatIsNotARegularFileIsPassedOver) {
    std::filesystem::create_directories(scratch.pathOf("one/f"));
    ASSERT_EQ(::mkfifo(scratch.pathOf("one/f/fifo").c_str(), 0600), 0);   // would wait for a writer
    std::filesystem::create_directories(scratch.pathOf("one/d/directory"));
    // A regular entry further on shows that the search goes past the FIFO and does not stop there.
    place("two", "f", "fifo", withoutCup);
    // Runs on a thread of its own, so a lookup blocked in open shows up as a timeout and does not
    // hang the test.
    auto lookUp = std::async(std::launch::async, [this] { return cursorAddressing("fifo", in({"one", "two"})); });
    if (lookUp.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the lookup waits at the FIFO";
        // A FIFO opened for reading blocks until a writer comes. Without this the lookup would
        // stay blocked, and so would the wait for it.
        const int writer = ::open(scratch.pathOf("one/f/fifo").c_str(), O_WRONLY);   // lets the open go on
        lookUp.wait();
        ::close(writer);
    }
    EXPECT_EQ(lookUp.get(), CursorAddressing::absent);
    EXPECT_EQ(cursorAddressing("directory", in({"one", "two"})), CursorAddressing::unknown);
}

TEST_F(TerminfoFiles, DumbCannotPlaceItsCursorWhateverItsDescription) {
    place("one", "d", "dumb", withCup);
    // The name decides here, even against an entry that has cup, and on the next line with no
    // directories at all.
    EXPECT_TRUE(cannotPlaceCursor("dumb", in({"one"})));
    EXPECT_TRUE(cannotPlaceCursor("dumb", {}));
    EXPECT_FALSE(cannotPlaceCursor("", {}));
    EXPECT_FALSE(cannotPlaceCursor("unknown-here", in({"one"})));
}

// Entries as tic compiles them; pairs#65536 makes tic write 32-bit numbers.
TEST_F(TerminfoFiles, EntriesCompiledByTic) {
    if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "tic (ncurses-bin) is not installed";
    // 65536 is above 32767, the largest signed 16-bit number. In the last entry cup@ stands before
    // use=vtlike, so it cancels the cup that would be taken over from there.
    scratch.put("source",
                "vtlike|addressable test terminal,\n\tcols#80, cup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J,\n"
                "wide|with 32-bit numbers,\n\tpairs#65536, cup=\\E[%i%p1%d;%p2%dH,\n"
                "widenocup|32-bit numbers and no cup,\n\tpairs#65536, bel=^G, cr=\\r,\n"
                "nocup|no cursor addressing,\n\tam, cols#80, bel=^G, cr=\\r,\n"
                "cancelled|cup cancelled,\n\tcup@, use=vtlike,\n");
    const std::string command = "tic -x -o '" + scratch.pathOf("db") + "' '" + scratch.pathOf("source") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Makes sure tic really wrote both formats; otherwise the lookups below could pass with one of
    // them untested.
    ASSERT_EQ(scratch.contents("db/w/wide").substr(0, 2), "\x1e\x02") << "the 32-bit format";
    ASSERT_EQ(scratch.contents("db/v/vtlike").substr(0, 2), "\x1a\x01") << "the legacy format";
    const struct {
        const char* name;
        CursorAddressing expected;
    } cases[] = {
        {"vtlike", CursorAddressing::present},  {"wide", CursorAddressing::present},
        {"widenocup", CursorAddressing::absent}, {"nocup", CursorAddressing::absent},
        {"cancelled", CursorAddressing::absent},
    };
    for (const auto& c : cases) EXPECT_EQ(cursorAddressing(c.name, in({"db"})), c.expected) << c.name;
}

}  // namespace
}  // namespace autocor::host
