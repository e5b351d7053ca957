// Terminal descriptions of a test's own, compiled by tic(1) from their
// source into a scratch directory that TERMINFO points at for as long as the
// object lives. Where tic is missing (ncurses-bin), compiled() is false and
// the test skips.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/host/files/file_system_scratch.h"

namespace autocor::testing {

class OwnDescriptions {
public:
    explicit OwnDescriptions(const char* source) {
        const char* before = std::getenv("TERMINFO");
        if (before != nullptr) previous_ = before;
        if (std::system("command -v tic >/dev/null 2>&1") != 0) return;
        scratch_.put("source", source);
        const std::string command =
            "tic -o '" + scratch_.pathOf("db") + "' '" + scratch_.pathOf("source") + "' >/dev/null 2>&1";
        compiled_ = std::system(command.c_str()) == 0;
        if (compiled_) ::setenv("TERMINFO", scratch_.pathOf("db").c_str(), 1);
    }
    ~OwnDescriptions() {
        if (previous_) {
            ::setenv("TERMINFO", previous_->c_str(), 1);
        } else {
            ::unsetenv("TERMINFO");
        }
    }
    OwnDescriptions(const OwnDescriptions&) = delete;
    OwnDescriptions& operator=(const OwnDescriptions&) = delete;
    bool compiled() const noexcept { return compiled_; }
    const ScratchDirectory& scratch() const noexcept { return scratch_; }

private:
    ScratchDirectory scratch_;
    std::optional<std::string> previous_;
    bool compiled_ = false;
};

}  // namespace autocor::testing
