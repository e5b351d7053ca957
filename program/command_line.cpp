#include "program/command_line.h"

#include <cstdio>

#include "program/life_cycle.h"

#ifndef AUTOCOR_VERSION
#error "AUTOCOR_VERSION must be the project's version"
#endif

namespace autocor {

namespace {

constexpr std::string_view usage =
    "Usage: autocor [--count TEXT]\n"
    "Read a series from autocor.dat in the current directory, show its running\n"
    "sums, mean and sigma, and write its autocorrelation to autograf.dat.\n"
    "\n"
    "With no option the point count is asked for in the terminal.\n"
    "\n"
    "  -n, --count TEXT  run without a terminal, with TEXT as the typed count;\n"
    "                    the result lines go to standard output, an error\n"
    "                    report to standard error\n"
    "  -h, --help        show this text and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Exit status: 0 at a normal end; the error code after an error report;\n"
    "1 when a start-up check fails; 2 for a usage error; 128 + N after signal N.\n";

constexpr std::string_view version =
    "autocor " AUTOCOR_VERSION "\n"
    "Copyright (C) " AUTOCOR_COPYRIGHT "\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

enum class Option { count, help, version };

struct LongOption {
    std::string_view name;
    Option option;
    bool takesValue;
};
constexpr LongOption longOptions[] = {
    {"count", Option::count, true},
    {"help", Option::help, false},
    {"version", Option::version, false},
};

// The reading of the arguments, one after the other.
class Reader {
public:
    explicit Reader(std::span<const char* const> arguments) : arguments_(arguments) {}

    Invocation read() {
        while (next_ < arguments_.size() && !done()) {
            const std::string_view argument = arguments_[next_++];
            if (argument == "--") {
                if (next_ < arguments_.size()) stray(arguments_[next_]);
                break;
            }
            if (argument.starts_with("--")) {
                readLong(argument.substr(2));
            } else if (argument.size() > 1 && argument[0] == '-') {
                readShorts(argument.substr(1));
            } else {
                stray(argument);
            }
        }
        return invocation_;
    }

private:
    bool done() const noexcept {
        return invocation_.action == Invocation::Action::help || invocation_.action == Invocation::Action::version ||
               invocation_.action == Invocation::Action::usageError;
    }

    void fault(std::string problem) {
        invocation_.action = Invocation::Action::usageError;
        invocation_.problem = std::move(problem);
    }

    void stray(std::string_view argument) { fault("unexpected argument '" + std::string(argument) + "'"); }

    // The value of an option that takes one: the rest of the argument, else
    // the next argument.
    bool takeValue(std::string_view spelled, std::string_view attached, bool hasAttached, std::string& value) {
        if (hasAttached) {
            value = attached;
            return true;
        }
        if (next_ < arguments_.size()) {
            value = arguments_[next_++];
            return true;
        }
        fault("option '" + std::string(spelled) + "' needs a value");
        return false;
    }

    void act(Option option, std::string value) {
        switch (option) {
        case Option::count:
            invocation_.action = Invocation::Action::batch;
            invocation_.countText = std::move(value);
            break;
        case Option::help: invocation_.action = Invocation::Action::help; break;
        case Option::version: invocation_.action = Invocation::Action::version; break;
        }
    }

    void readLong(std::string_view text) {
        const std::size_t equals = text.find('=');
        const std::string_view name = text.substr(0, equals);
        const bool hasValue = equals != std::string_view::npos;
        const LongOption* found = nullptr;
        int matches = 0;
        for (const LongOption& option : longOptions) {
            if (option.name == name) {
                found = &option;
                matches = 1;
                break;
            }
            if (!name.empty() && option.name.starts_with(name)) {
                found = &option;
                ++matches;
            }
        }
        if (matches != 1) {
            fault((matches == 0 ? "unknown option '--" : "ambiguous option '--") + std::string(name) + "'");
            return;
        }
        const std::string spelled = "--" + std::string(found->name);
        if (!found->takesValue) {
            if (hasValue) {
                fault("option '" + spelled + "' takes no value");
            } else {
                act(found->option, {});
            }
            return;
        }
        std::string value;
        if (takeValue(spelled, hasValue ? text.substr(equals + 1) : std::string_view{}, hasValue, value)) {
            act(found->option, std::move(value));
        }
    }

    void readShorts(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size() && !done(); ++i) {
            const char letter = letters[i];
            if (letter == 'h') {
                act(Option::help, {});
            } else if (letter == 'n') {
                std::string value;
                const std::string_view rest = letters.substr(i + 1);
                if (takeValue("-n", rest, !rest.empty(), value)) act(Option::count, std::move(value));
                return;
            } else {
                fault("unknown option '-" + std::string(1, letter) + "'");
            }
        }
    }

    std::span<const char* const> arguments_;
    std::size_t next_ = 0;
    Invocation invocation_;
};

// Writes `text` to `stream` and reports whether all of it went out.
bool emit(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace

Invocation parseCommandLine(std::span<const char* const> arguments) { return Reader(arguments).read(); }

std::string_view usageText() noexcept { return usage; }

int runCommandLine(int argc, const char* const* argv) {
    const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argc > 1 ? argc - 1 : 0);
    const Invocation invocation = parseCommandLine(arguments);
    switch (invocation.action) {
    case Invocation::Action::dialogue: return runProgram();
    case Invocation::Action::batch: return runBatchProgram(invocation.countText);
    case Invocation::Action::help: return emit(stdout, usage) ? 0 : 1;
    case Invocation::Action::version: return emit(stdout, version) ? 0 : 1;
    case Invocation::Action::usageError:
        emit(stderr, "autocor: " + invocation.problem + " (try 'autocor --help')\n");
        return 2;
    }
    return 2;
}

}  // namespace autocor
