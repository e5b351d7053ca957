// A fresh directory under the system's temporary directory for one test,
// removed with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace autocor::testing {

// Creates a uniquely named directory on construction and keeps its path, from which the other
// methods build the full names of entries inside it. Names are joined to that path as given, so
// they are meant to be relative to it. The object owns the directory, so it must outlive every use
// of those paths.
class ScratchDirectory {
public:
    ScratchDirectory() {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR gives /tmp. The X's must stay last: mkdtemp overwrites them in
        // place, leaving the real name in pattern.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/autocor-files-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDirectory() {
        // With an error code, a failed removal doesn't throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const noexcept { return path_; }
    std::string pathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Replaces an existing file; a parent directory must already be there, as the stream creates
    // none.
    void put(std::string_view name, std::string_view bytes) const {
        std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + pathOf(name));
    }
    std::string contents(std::string_view name) const {
        std::ifstream in(pathOf(name), std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + pathOf(name));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(std::string_view name) const {
        std::error_code ignored;
        // symlink_status doesn't follow a link, so a dangling one still exists here.
        return std::filesystem::exists(std::filesystem::symlink_status(pathOf(name), ignored));
    }

private:
    std::string path_;
};

}  // namespace autocor::testing
