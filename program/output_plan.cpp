/*
 * Settles by which route a batch run reads and writes, in two stages. identitiesOfBatchFiles puts
 * the questions to the host and records the answers; planOutput then compares them without a host
 * call, so it must be given the record made from the same settings. A stream recognised by
 * spelling takes precedence over one found by comparing identities.
 */
#include "program/output_plan.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "host/files/descriptor_names.h"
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

// The standard stream a given name stands for by its spelling: "-" the
// stream `dash`, a name of descriptor 0, 1 or 2 that one. A name of any
// other descriptor is opened by its name, as any file is.
std::optional<StandardStream> streamOfName(std::string_view name, StandardStream dash) {
    if (name == standardStreamName) return dash;
    const std::optional<int> descriptor = host::descriptorOfName(name);
    // The bound keeps the cast below within the enumerators, whose values are the descriptors 0 to
    // 2; descriptor 3 gives none.
    if (!descriptor || *descriptor > STDERR_FILENO) return std::nullopt;
    return static_cast<StandardStream>(*descriptor);
}

std::optional<host::FileIdentity> identityOfStream(StandardStream stream) noexcept {
    return host::identityOfDescriptor(static_cast<int>(stream));
}

}  // namespace

BatchFileIdentities identitiesOfBatchFiles(const BatchSettings& settings) {
    BatchFileIdentities files;
    files.standardOutput = host::identityOfDescriptor(STDOUT_FILENO);
    files.standardError = host::identityOfDescriptor(STDERR_FILENO);
    // The assignment in the second condition leaves inputStream empty when the spelling names no
    // stream, and the name is then looked up as a path.
    if (!settings.input) {
        files.input = identityOfProgramName(inputFileName);
    } else if ((files.inputStream = streamOfName(*settings.input, StandardStream::input))) {
        files.input = identityOfStream(*files.inputStream);
    } else {
        files.input = identityOfGivenName(*settings.input);
    }
    if (!settings.output) {
        files.output = identityOfProgramName(outputFileName);
    } else if ((files.outputStream = streamOfName(*settings.output, StandardStream::output))) {
        files.output = identityOfStream(*files.outputStream);
    } else {
        files.output = identityOfGivenName(*settings.output);
    }
    return files;
}

OutputPlan planOutput(const BatchSettings& settings, const BatchFileIdentities& files) noexcept {
    OutputPlan plan;
    const bool inputDash = settings.input && *settings.input == standardInputName;
    const bool outputDash = settings.output && *settings.output == standardOutputName;
    plan.readThrough = inputDash ? StandardStream::input : files.inputStream;
    plan.writtenThrough = outputDash ? StandardStream::output : files.outputStream;
    // Two empty optionals compare equal, so without the test of files.output an output not found
    // would match a standard output not identified. Standard output is tried first and wins when
    // both descriptors are one file.
    if (!plan.writtenThrough && files.output) {
        if (files.output == files.standardOutput) {
            plan.writtenThrough = StandardStream::output;
        } else if (files.output == files.standardError) {
            plan.writtenThrough = StandardStream::error;
        }
    }
    // The second operand matters when the output names descriptor 2 while 1 and 2 are one file:
    // writtenThrough is error, yet the file is shared.
    plan.sharesStandardOutput = plan.writtenThrough == StandardStream::output ||
                                (files.output && files.output == files.standardOutput);
    // Testing files.input first guards the dereference and keeps two missing files from counting
    // as the same.
    plan.sameAsInput = files.input && files.input->regular && files.input == files.output;
    return plan;
}

}  // namespace autocor
