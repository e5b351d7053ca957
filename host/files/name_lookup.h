// The program's names on this host (the rule is at the top of
// file_system.h): each component of an upper-cased name looked up in its
// directory, the exact name first, else the byte-wise smallest entry that
// equals it with its letters a..z taken as A..Z.
#pragma once

#include <string>
#include <string_view>

#include "host/files/file_system.h"

namespace autocor::host {

// Where a name leads: the host path to use, or the failure of the lookup (a
// component that is not there, a directory that cannot be listed). `found` is
// false when the last component is missing (the path then ends with its
// spelling, for creating it).
struct NameLookup {
    std::string path;
    std::string shown;  // the same without the base directory, as found
                        // (the spelling where nothing was found)
    SystemStatus status;
    bool found = false;
};
NameLookup lookUpName(const std::string& baseDirectory, const FileName& name);

// `entry` in `directory` (empty: the current directory), one slash between.
std::string joined(const std::string& directory, std::string_view entry);
// Whether `path` leads to a directory, symbolic links followed.
bool isDirectory(const std::string& path) noexcept;

}  // namespace autocor::host
