// The host's file system: name lookup and the POSIX calls on real files in
// a scratch directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/files/name_lookup.h"
#include "host/files/posix_file_system.h"
#include "tests/host/files/file_system_scratch.h"

namespace autocor::host {
namespace {

using autocor::testing::ScratchDirectory;

TEST(FileSystemNames, LookUpFindsEveryComponentWhateverItsCase) {
    ScratchDirectory dir;
    std::filesystem::create_directories(dir.pathOf("Data/sub"));
    dir.put("Data/sub/AutoCor.dat", "");
    dir.put("Data/sub/AUTOGRAF.DAT", "");
    dir.put("Data/sub/autograf.dat", "");
    dir.put("Data/sub/twin.dat", "");
    dir.put("Data/sub/TWIN.dat", "");
    dir.put("Data/sub/Twin.dat", "");
    dir.put("plain", "");
    std::filesystem::create_symlink("nowhere", dir.pathOf("dangling.dat"));
    struct Case {
        std::string spelling;
        std::string path;   // relative to dir; "" when a DOS error is expected
        bool found;
        std::uint16_t dosError;
    };
    const std::vector<Case> cases = {
        {"data/sub/autocor.dat", "Data/sub/AutoCor.dat", true, 0},
        {"DATA/SUB/AUTOCOR.DAT", "Data/sub/AutoCor.dat", true, 0},
        {"data/sub/autograf.dat", "Data/sub/AUTOGRAF.DAT", true, 0},   // the exact upper-case name first
        {"data/sub/twin.dat", "Data/sub/TWIN.dat", true, 0},           // else the byte-wise smallest
        {"data/sub/new.dat", "Data/sub/new.dat", false, 0},            // created as spelled
        {"data//./sub/new.dat", "Data/./sub/new.dat", false, 0},
        {"dangling.dat", "dangling.dat", true, 0},                     // an entry, even if it leads nowhere
        {"nodir/autocor.dat", "", false, dos::pathNotFound},
        {"plain/autocor.dat", "", false, dos::pathNotFound},           // a file is no directory
        {std::string("a\0b", 3), "", false, dos::pathNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spelling);
        std::string upper = c.spelling;
        for (char& ch : upper) {
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        const NameLookup lookup = lookUpName(dir.path(), FileName{upper, c.spelling});
        EXPECT_EQ(lookup.status.dosError, c.dosError);
        EXPECT_EQ(lookup.found, c.found);
        if (c.dosError == 0) {
            EXPECT_EQ(std::filesystem::path(lookup.path).lexically_normal(),
                      std::filesystem::path(dir.pathOf(c.path)).lexically_normal());
        }
    }
}

// The open gives back the name it found the file under, for the words: each
// component as the search found it, a name as given as it is, the spelling
// where the search failed, and the target of a link to nothing as found
// before the open (which creates it).
TEST(FileSystemPosix, AnOpenGivesBackTheNameItFound) {
    ScratchDirectory dir;
    std::filesystem::create_directories(dir.pathOf("Data"));
    dir.put("Data/AutoCor.dat", "1");
    std::filesystem::create_symlink("made.dat", dir.pathOf("link.dat"));
    PosixFileSystem fs{dir.path()};
    const auto closed = [&](OpenResult result) {
        if (result.handle >= 0) fs.close(result.handle);
        return result.found;
    };
    const NameFound found = closed(fs.openFile({"DATA/AUTOCOR.DAT", "data/autocor.dat"}, Access::read));
    EXPECT_EQ(found.name, "Data/AutoCor.dat");
    EXPECT_EQ(found.danglingTarget, "");
    EXPECT_EQ(closed(fs.openFile({"NODIR/X.DAT", "nodir/x.dat"}, Access::read)).name, "nodir/x.dat");
    const NameFound link = closed(fs.createFile({"LINK.DAT", "link.dat"}, Access::write));
    EXPECT_EQ(link.name, "link.dat");
    EXPECT_EQ(link.danglingTarget, "made.dat");
    EXPECT_TRUE(std::filesystem::exists(dir.pathOf("made.dat")));
    EXPECT_EQ(closed(fs.createFile({"LINK.DAT", "link.dat"}, Access::write)).danglingTarget, "")
        << "its target is there now";
    const NameFound given = closed(fs.openFile({"Data/AutoCor.dat", "Data/AutoCor.dat", true}, Access::read));
    EXPECT_EQ(given.name, "Data/AutoCor.dat");
}

TEST(FileSystemPosix, CallsOnRealFiles) {
    ScratchDirectory dir;
    PosixFileSystem fs{dir.path()};
    const OpenResult created = fs.createFile({"OUT.DAT", "out.dat"}, Access::write);
    ASSERT_FALSE(created.status.failed());
    const std::string text = "abc";
    const TransferResult written = fs.write(created.handle, text);
    EXPECT_EQ(written.count, 3u);
    EXPECT_FALSE(fs.close(created.handle).failed());
    EXPECT_EQ(fs.close(created.handle).dosError, dos::invalidHandle);   // closed already

    const OpenResult opened = fs.openFile({"OUT.DAT", "OUT.DAT"}, Access::read);
    ASSERT_FALSE(opened.status.failed());
    char block[128];
    EXPECT_EQ(fs.read(opened.handle, block).count, 3u);
    EXPECT_EQ(fs.read(opened.handle, block).count, 0u);
    EXPECT_EQ(fs.write(opened.handle, text).status.dosError, dos::invalidHandle);   // read only
    fs.close(opened.handle);

    EXPECT_EQ(fs.openFile({"MISSING.DAT", "missing.dat"}, Access::read).status.dosError, dos::fileNotFound);
    EXPECT_EQ(fs.openDevice(Device::printer1, Access::write).status.deviceError, device::unknownUnit);
    const OpenResult null = fs.openDevice(Device::null, Access::read);
    ASSERT_FALSE(null.status.failed());
    EXPECT_EQ(fs.read(null.handle, block).count, 0u);
    fs.close(null.handle);
}

TEST(FileSystemPosix, TooManyOpenFilesIsDos4) {
    ScratchDirectory dir;
    dir.put("in.dat", "1");
    PosixFileSystem fs{dir.path()};
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<FileHandle> handles;
    rlimit tight = saved;
    tight.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    OpenResult result;
    for (int i = 0; i < 100; ++i) {
        result = fs.openFile({"IN.DAT", "in.dat"}, Access::read);
        if (result.status.failed()) break;
        handles.push_back(result.handle);
    }
    // The limit back first: the sanitizers' own checks need a descriptor.
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (FileHandle handle : handles) fs.close(handle);
    EXPECT_EQ(result.status.dosError, dos::tooManyOpenFiles);
}

// A file is its device and its inode: the roots of /proc, /sys, /dev and
// /dev/shm all have inode 1 on file systems of their own, and no two of them
// are one file; a name and a descriptor of one file are.
TEST(FileSystemIdentity, TwoFilesWithOneInodeOnTwoDevicesAreTwoFiles) {
    const std::vector<std::string> roots = {"/proc", "/sys", "/dev", "/dev/shm"};
    std::vector<FileIdentity> seen;
    for (const std::string& root : roots) {
        const auto byName = identityOfName({}, FileName{root, root, true});
        if (!byName) continue;
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << root;
        EXPECT_EQ(identityOfDescriptor(fd), byName) << root;
        ::close(fd);
        for (const FileIdentity& other : seen) EXPECT_NE(*byName, other) << root;
        seen.push_back(*byName);
    }
    EXPECT_GE(seen.size(), 2u);
}

}  // namespace
}  // namespace autocor::host
