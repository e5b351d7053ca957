// The analysis run: the program's own dialogue and its only driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data_files/data_files.h"

namespace autocor {

class ArrayPool;
class DataFiles;
class Dialogue;
class LagWorkers;
class SeriesAnalysis;

// The texts of the run.
inline constexpr char headingText[] = "Number input points";
inline constexpr char sumText[] = "S=";
inline constexpr char meanText[] = "priemer=";
inline constexpr char sigmaText[] = "sigma  =";
inline constexpr char inputFileName[] = "autocor.dat";
inline constexpr char outputFileName[] = "autograf.dat";
// The file numbers they are open under.
inline constexpr std::int16_t inputFileNumber = 1;
inline constexpr std::int16_t outputFileNumber = 2;

// The largest point count there is room for: four arrays of 16,383 singles.
inline constexpr std::size_t largestPointCount = 16382;

// What a batch run changes: the files' names, and --all, which takes as the
// point count every field of the input up to its data end (at most one more
// than largestPointCount are counted: error 7 then, as for that count). The
// input is then opened at step 3, before the count is known, and its fields
// counted there (a failure at the locations of its open and its reads); step
// 6 opens nothing. Which option of the command line lands here: the table at
// BatchSettings (program/batch_settings.h).
struct RunSettings {
    DataFileName input{inputFileName};
    DataFileName output{outputFileName};
    bool countAll = false;
};

// Asks for the point count, reads the series from "autocor.dat", shows the
// running sums, the mean and sigma, and writes one line per lag to
// "autograf.dat", the lags computed on `workers` beside the calling thread.
// Every failure leaves by the hand-off (RunFailure, RunStopped,
// host::RunTerminated); a normal end returns. The dialogue is the console's
// or the batch line writer's (dialogue/dialogue.h).
void analysisRun(Dialogue& dialogue, DataFiles& files, SeriesAnalysis& series, ArrayPool& pool,
                 LagWorkers& workers, const RunSettings& settings = {});

}  // namespace autocor
