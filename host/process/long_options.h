// The faults of getopt_long in the words of the programs' command lines:
// the long option that an option's value stands for, what is wrong with a
// long option that getopt_long did not take, and the argument it stopped at.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace autocor::host {

// The entry of `table` (ended by a null name) whose value is `value`; null when none is.
inline const option* longOptionOf(const option* table, int value) noexcept {
    for (const option* o = table; o->name != nullptr; ++o) {
        if (o->val == value) return o;
    }
    return nullptr;
}

// A long option that getopt_long did not take: unknown, or a prefix of more
// than one. `argument` is the whole argument, "--name" or "--name=value".
inline std::string longOptionProblem(const option* table, std::string_view argument) {
    const std::string_view name = argument.substr(2, argument.find('=') - 2);
    int matches = 0;
    for (const option* o = table; o->name != nullptr && !name.empty(); ++o) {
        if (std::string_view(o->name).starts_with(name)) ++matches;
    }
    return (matches > 1 ? "ambiguous option '--" : "unknown option '--") + std::string(name) + "'";
}

// The argument getopt_long was at when it stopped with a fault: a long option
// is always a whole argument, and the one before optind.
inline std::string_view faultArgument(char* const* argv, std::size_t argc) noexcept {
    return optind > 0 && static_cast<std::size_t>(optind) <= argc ? argv[optind - 1] : "";
}

}  // namespace autocor::host
