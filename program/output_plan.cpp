#include "program/output_plan.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "program/analysis_run.h"
#include "runtime/ascii.h"

namespace autocor {

namespace {

constexpr std::string_view standardInputName = standardStreamName;
constexpr std::string_view standardOutputName = standardStreamName;

// A program's name as the data files ask for it: upper-cased, spelled as written.
std::optional<host::FileIdentity> identityOfProgramName(std::string_view spelling) {
    std::string upper(spelling);
    for (char& c : upper) c = upperCaseLetter(c);
    return host::identityOfName({}, host::FileName{upper, spelling, false});
}

std::optional<host::FileIdentity> identityOfGivenName(std::string_view name) {
    return host::identityOfName({}, host::FileName{name, name, true});
}

}  // namespace

BatchFileIdentities identitiesOfBatchFiles(const BatchSettings& settings) {
    BatchFileIdentities files;
    files.standardOutput = host::identityOfDescriptor(STDOUT_FILENO);
    if (!settings.input) {
        files.input = identityOfProgramName(inputFileName);
    } else if (*settings.input == standardInputName) {
        files.input = host::identityOfDescriptor(STDIN_FILENO);
    } else {
        files.input = identityOfGivenName(*settings.input);
    }
    if (!settings.output) {
        files.output = identityOfProgramName(outputFileName);
    } else if (*settings.output == standardOutputName) {
        files.output = files.standardOutput;
    } else {
        files.output = identityOfGivenName(*settings.output);
    }
    return files;
}

OutputPlan planOutput(const BatchSettings& settings, const BatchFileIdentities& files) noexcept {
    OutputPlan plan;
    const bool dash = settings.output && *settings.output == standardOutputName;
    plan.throughStandardOutput = dash || (files.output && files.output == files.standardOutput);
    plan.sameAsInput = files.input && files.input->regular && files.input == files.output;
    return plan;
}

}  // namespace autocor
