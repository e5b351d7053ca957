// Every call of a whole batch run made to fail in turn. A clean run through
// the fault-injecting file system gives its calls; then, for each call and
// each kind of fault, the run is made again with that one fault, and checked:
// its status, its report and its words, its result lines, and an output that
// is either untouched (the fault came before it was emptied) or whole lines
// of the clean result. No descriptor is left open by any of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "analysis/locations.h"
#include "host/files/errno_status.h"
#include "host/files/output_stream.h"
#include "host/files/posix_file_system.h"
#include "host/process/signals.h"
#include "program/analysis_run.h"
#include "program/batch_front_end.h"
#include "program/life_cycle.h"
#include "tests/host/files/file_system_scratch.h"
#include "tests/support/file_system_faults.h"

namespace autocor::testing {
namespace {

using host::CallKind;

// A stream that takes every byte.
class CapturedStream final : public host::OutputStream {
public:
    host::StreamWrite write(std::span<const char> bytes) override {
        text.append(bytes.data(), bytes.size());
        return {bytes.size(), 0};
    }
    std::string text;
};

const std::string earlierResult = "the result of an earlier run\r\n";

std::string seriesOf(int points) {
    std::string text;
    for (int i = 1; i <= points; ++i) {
        text += std::to_string(i * 37 % 1000) + "." + std::to_string(i % 10) + (i % 10 == 0 ? "\r\n" : ", ");
    }
    return text;
}

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

struct Outcome {
    int status = 0;
    std::string out;     // the result lines
    std::string errors;  // the report, the words
    std::string output;  // the output file "out.dat"
    std::string input;   // the series file afterwards
    std::string inputName, outputName;
    std::vector<host::FaultInjectingFileSystem::Call> calls;
};

// One batch run in its own directory: the series in "series.dat", the output
// "out.dat" holding an earlier run's result, the names given as paths (the
// output's `outputName`). `plan` sets the faults up before the run, given
// the directory.
template <class Plan>
Outcome runBatch(const BatchSettings& base, const std::string& series, Plan&& plan,
                 const std::string& outputName = "out.dat") {
    ScratchDirectory dir;
    dir.put("series.dat", series);
    dir.put("out.dat", earlierResult);
    BatchSettings settings = base;
    settings.input = dir.pathOf("series.dat");
    settings.output = dir.pathOf(outputName);
    host::PosixFileSystem real;
    host::FaultInjectingFileSystem faults{real};
    plan(faults, dir);
    CapturedStream out;
    CapturedStream errors;
    BatchFrontEnd batch(settings, out, errors, 0);
    const RunSettings run = batch.runSettings();
    Outcome outcome;
    outcome.status = runLifeCycle(
        batch,
        [&run](Dialogue& dialogue, DataFiles& files, SeriesAnalysis& seriesAnalysis, ArrayPool& pool,
               LagWorkers& helpers) { analysisRun(dialogue, files, seriesAnalysis, pool, helpers, run); },
        &faults);
    host::clearRequests();
    outcome.out = out.text;
    outcome.errors = errors.text;
    outcome.output = dir.contents("out.dat");
    outcome.input = dir.contents("series.dat");
    outcome.calls = faults.calls();
    outcome.inputName = *settings.input;
    outcome.outputName = *settings.output;
    return outcome;
}

// A fault of the sweep: the host's errno at one call, or a transfer that
// moves half of what it is asked (`shortTransfer`), or a write that takes
// half and then finds the medium full (`fullPartWay`).
struct Fault {
    const char* name;
    int error = 0;
    bool shortTransfer = false;
    bool fullPartWay = false;
    // The code of the run it ends (on a write, `onWrite`); 0: the run goes
    // on, the call made again (EINTR) or waited for (EAGAIN on a read, a
    // write, the lock).
    ErrorCode code = code::none;
    ErrorCode onWrite = code::none;
};

const Fault sweptFaults[] = {
    {"ENOSPC", ENOSPC, false, false, code::accessError, code::diskFull},
    {"EIO", EIO, false, false, code::deviceIoError, code::deviceIoError},
    {"EINTR", EINTR},
    {"EAGAIN", EAGAIN, false, false, code::deviceFault, code::none},
    {"ENOMEM", ENOMEM, false, false, code::outOfMemory, code::outOfMemory},
    {"EBADF", EBADF, false, false, code::deviceFault, code::deviceFault},
    {"a short read or write", 0, true},
    {"a full medium part-way through a write", 0, false, true, code::none, code::diskFull},
};

// The code the fault makes the run end with at a call of `kind`; none when
// the run goes on.
ErrorCode expectedCode(const Fault& fault, CallKind kind) {
    if (kind == CallKind::close) return code::none;  // a failed close is not reported
    if (fault.error == EAGAIN && (kind == CallKind::read || kind == CallKind::lock)) return code::none;
    return kind == CallKind::write ? fault.onWrite : fault.code;
}

// The number after "at pgm-ctr:" of a report line; -1 when there is none.
long locationIn(const std::string& report) {
    const std::size_t at = report.find("at pgm-ctr:");
    if (at == std::string::npos) return -1;
    return std::strtol(report.c_str() + at + 11, nullptr, 10);
}

// A clean run and what the sweep needs of its calls: each one's number
// among those of its kind, the file it is on, and where the output is emptied.
struct CleanRun {
    Outcome outcome;
    std::vector<unsigned> nthOfKind;
    host::FileHandle input = -1;
    host::FileHandle output = -1;
    std::size_t emptiedAt = 0;

    bool onInput(const host::FaultInjectingFileSystem::Call& call) const {
        return call.kind == CallKind::open || (call.kind != CallKind::create && call.handle == input);
    }
};

CleanRun cleanRun(const BatchSettings& settings, const std::string& series) {
    CleanRun clean;
    clean.outcome = runBatch(settings, series, [](host::FaultInjectingFileSystem&, const ScratchDirectory&) {});
    const auto& calls = clean.outcome.calls;
    clean.emptiedAt = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        if (call.kind == CallKind::read && clean.input < 0) clean.input = call.handle;
        if (call.kind == CallKind::lock && clean.output < 0) clean.output = call.handle;
        if (call.kind == CallKind::truncate && clean.emptiedAt == calls.size()) clean.emptiedAt = i;
        clean.nthOfKind.push_back(static_cast<unsigned>(std::count_if(
            calls.begin(), calls.begin() + i + 1, [&](const auto& c) { return c.kind == call.kind; })));
    }
    return clean;
}

// The fault at the nth call of a kind: the host's errno, or transfers cut short.
void plant(host::FaultInjectingFileSystem& faults, const Fault& fault,
           const host::FaultInjectingFileSystem::Call& call, unsigned nth) {
    if (fault.shortTransfer || fault.fullPartWay) faults.limit(call.kind, nth, call.size / 2);
    if (fault.fullPartWay) {
        faults.inject(CallKind::write, nth + 1, host::statusOfErrno(ENOSPC, CallKind::write));
    } else if (!fault.shortTransfer) {
        faults.inject(call.kind, nth, host::statusOfErrno(fault.error, call.kind));
    }
}

// A run that failed at call `i` of the clean run with `code`: the report at
// a location of that call's step, the words naming its file and the host's
// errno (memory is the run's, whichever call found none), the result lines
// of the clean run up to the fault, and the output untouched before it was
// emptied, whole lines of the result after.
void expectFailure(const Outcome& faulted, const CleanRun& clean, std::size_t i, const Fault& fault,
                   ErrorCode code) {
    const auto& call = clean.outcome.calls[i];
    EXPECT_EQ(faulted.status, code);
    const bool onInput = clean.onInput(call);
    const std::set<long> locations =
        onInput ? std::set<long>{loc::openInput, loc::readNumber}
        : call.kind == CallKind::write
            ? std::set<long>{loc::writeLag, loc::writeZone, loc::writeCorrelation, loc::endLine}
            : std::set<long>{loc::openOutput};
    const std::size_t reportEnd = faulted.errors.find('\n');
    ASSERT_NE(reportEnd, std::string::npos) << faulted.errors;
    const std::string report = faulted.errors.substr(0, reportEnd);
    EXPECT_EQ(report.rfind("Error " + std::to_string(code) + "  at pgm-ctr: ", 0), 0u) << report;
    EXPECT_EQ(locations.count(locationIn(report)), 1u) << report;
    const std::string& name = onInput ? faulted.inputName : faulted.outputName;
    const int error = fault.fullPartWay ? ENOSPC : fault.error;
    const std::string words =
        code == code::outOfMemory ? "out of memory" : name + ": " + std::strerror(error);
    EXPECT_EQ(faulted.errors.substr(reportEnd + 1), "autocor: " + words + "\n");
    EXPECT_EQ(clean.outcome.out.rfind(faulted.out, 0), 0u);
    if (i <= clean.emptiedAt) {
        EXPECT_EQ(faulted.output, earlierResult);
    } else {
        EXPECT_EQ(clean.outcome.output.rfind(faulted.output, 0), 0u);
        EXPECT_TRUE(faulted.output.empty() || faulted.output.ends_with("\r\n")) << faulted.output;
    }
}

void sweep(const BatchSettings& settings, const std::string& series) {
    const CleanRun clean = cleanRun(settings, series);
    const Outcome& cleanOutcome = clean.outcome;
    ASSERT_EQ(cleanOutcome.status, 0) << cleanOutcome.errors;
    ASSERT_EQ(cleanOutcome.errors, "");
    ASSERT_GT(cleanOutcome.output.size(), 1000u);
    ASSERT_GE(clean.input, 0);
    ASSERT_GE(clean.output, 0);
    ASSERT_LT(clean.emptiedAt, cleanOutcome.calls.size());

    const std::size_t descriptors = openDescriptors();
    for (const Fault& fault : sweptFaults) {
        for (std::size_t i = 0; i < cleanOutcome.calls.size(); ++i) {
            const auto& call = cleanOutcome.calls[i];
            const bool transfer = call.kind == CallKind::read || call.kind == CallKind::write;
            if (fault.shortTransfer && (!transfer || call.size < 2)) continue;
            if (fault.fullPartWay && (call.kind != CallKind::write || call.size < 2)) continue;
            SCOPED_TRACE(std::string(fault.name) + " at call " + std::to_string(i + 1) + " of " +
                         std::to_string(cleanOutcome.calls.size()));
            const Outcome faulted = runBatch(
                settings, series, [&](host::FaultInjectingFileSystem& faults, const ScratchDirectory&) {
                    plant(faults, fault, call, clean.nthOfKind[i]);
                });
            ASSERT_EQ(openDescriptors(), descriptors);
            const ErrorCode code = expectedCode(fault, call.kind);
            if (code != code::none) {
                expectFailure(faulted, clean, i, fault, code);
                continue;
            }
            // The run goes on as the clean one; a lock held by another is said once.
            EXPECT_EQ(faulted.status, 0) << faulted.errors;
            EXPECT_EQ(faulted.out, cleanOutcome.out);
            EXPECT_EQ(faulted.output, cleanOutcome.output);
            const bool lockWait = fault.error == EAGAIN && call.kind == CallKind::lock;
            const std::string waitLine =
                "autocor: " + faulted.outputName + ": waiting for another run to finish\n";
            EXPECT_EQ(faulted.errors, lockWait ? waitLine : cleanOutcome.errors);
        }
    }
}

TEST(BatchFaultSweep, EveryCallOfARunWithAllFailsInEachWay) {
    BatchSettings settings;
    settings.countAll = true;
    settings.quiet = true;
    sweep(settings, seriesOf(300));
}

TEST(BatchFaultSweep, EveryCallOfARunWithACountFailsInEachWay) {
    BatchSettings settings;
    settings.countText = "300";
    sweep(settings, seriesOf(300));
}

// The output's name stands for another file when the run looks at it and
// for the input when the output is opened (a link changed meanwhile): the
// run is refused as one whose names stand for one file, with both files
// untouched, in a run of either kind.
TEST(BatchFaultSweep, AnOutputLinkThatComesToStandForTheInputIsRefused) {
    const std::string series = seriesOf(40);
    for (const bool countAll : {true, false}) {
        SCOPED_TRACE(countAll ? "--all" : "--count");
        BatchSettings settings;
        settings.countAll = countAll;
        settings.countText = countAll ? "" : "40";
        settings.quiet = true;
        const Outcome refused = runBatch(
            settings, series,
            [](host::FaultInjectingFileSystem& faults, const ScratchDirectory& dir) {
                std::filesystem::create_symlink("out.dat", dir.pathOf("out.lnk"));
                faults.inject(CallKind::create, 1, host::SystemStatus{}, [&dir] {
                    std::filesystem::remove(dir.pathOf("out.lnk"));
                    std::filesystem::create_symlink("series.dat", dir.pathOf("out.lnk"));
                });
            },
            "out.lnk");
        EXPECT_EQ(refused.status, usageErrorStatus);
        EXPECT_EQ(refused.errors, "autocor: " + refused.outputName + ": the input file is the output file\n");
        EXPECT_EQ(refused.input, series);
        EXPECT_EQ(refused.output, earlierResult);
        EXPECT_EQ(std::count_if(refused.calls.begin(), refused.calls.end(),
                                [](const auto& call) { return call.kind == CallKind::truncate; }),
                  0);
    }
}

}  // namespace
}  // namespace autocor::testing
