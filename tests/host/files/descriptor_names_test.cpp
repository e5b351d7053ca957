// The names of the process's own descriptors, however they are spelled or
// linked to, against names that only look like them.
#include "host/files/descriptor_names.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/host/files/file_system_scratch.h"

namespace autocor::host {
namespace {

TEST(DescriptorNames, EverySpellingOfADescriptor) {
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    const struct {
        std::string name;
        std::optional<int> descriptor;
    } rows[] = {
        {"/dev/stdin", 0},
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"/dev/fd/0", 0},
        {"/dev/fd/2", 2},
        {"/proc/self/fd/1", 1},
        {own + "2", 2},
        {"/dev/fd/17", 17},   // a descriptor's name, whether or not it is open
        {"/dev//fd/1", 1},
        {"/dev/../dev/fd/1", 1},
        {"/proc/self/fd/01", std::nullopt},   // not how the directory spells it
        {"/proc/self/fd/-1", std::nullopt},
        {"/proc/self/fd/", std::nullopt},
        {"/proc/self/fd", std::nullopt},
        {"/proc/self/fdinfo/1", std::nullopt},
        {"/proc/1/fd/1", std::nullopt},       // another process's
        {"/dev/null", std::nullopt},
        {"", std::nullopt},
        {std::string("/dev/stdin\0x", 12), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(descriptorOfName(row.name), row.descriptor);
    }
}

TEST(DescriptorNames, LinksToADescriptorAndLookAlikes) {
    const testing::ScratchDirectory scratch;
    namespace fs = std::filesystem;
    // From the scratch directory up to the root, for a relative link.
    const auto depth = std::count(scratch.path().begin(), scratch.path().end(), '/');
    std::string up;
    for (int i = 0; i < depth; ++i) up += "../";
    fs::create_directory(scratch.pathOf("fd"));
    scratch.put("fd/1", "a file named 1");
    scratch.put("plain", "");
    fs::create_symlink("/dev/stdin", scratch.pathOf("to-stdin"));
    fs::create_symlink("/dev/fd/2", scratch.pathOf("to-fd"));
    fs::create_symlink(up + "dev/stdout", scratch.pathOf("relative"));
    fs::create_symlink("to-fd", scratch.pathOf("chain"));
    fs::create_symlink("/dev/fd", scratch.pathOf("fd-dir"));
    fs::create_symlink("plain", scratch.pathOf("to-plain"));
    fs::create_symlink("missing", scratch.pathOf("dangling"));
    fs::create_symlink("loop", scratch.pathOf("loop"));
    const struct {
        const char* name;
        std::optional<int> descriptor;
    } rows[] = {
        {"to-stdin", 0},   {"to-fd", 2},      {"relative", 1},   {"chain", 2},
        {"fd-dir/1", 1},   {"fd/1", std::nullopt}, {"plain", std::nullopt}, {"to-plain", std::nullopt},
        {"dangling", std::nullopt}, {"loop", std::nullopt}, {"missing", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(descriptorOfName(scratch.pathOf(row.name)), row.descriptor);
    }
    // A relative name is the working directory's.
    const fs::path before = fs::current_path();
    fs::current_path(scratch.path());
    EXPECT_EQ(descriptorOfName("chain"), 2);
    EXPECT_EQ(descriptorOfName("fd/1"), std::nullopt);
    fs::current_path(before);
}

}  // namespace
}  // namespace autocor::host
