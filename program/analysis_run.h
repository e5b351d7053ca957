// The analysis run: the program's own dialogue and its only driver.
#pragma once

namespace autocor {

class ArrayPool;
class DataFiles;
class Dialogue;
class SeriesAnalysis;

// The texts of the run.
inline constexpr char headingText[] = "Number input points";
inline constexpr char sumText[] = "S=";
inline constexpr char meanText[] = "priemer=";
inline constexpr char sigmaText[] = "sigma  =";
inline constexpr char inputFileName[] = "autocor.dat";
inline constexpr char outputFileName[] = "autograf.dat";

// Asks for the point count, reads the series from "autocor.dat", shows the
// running sums, the mean and sigma, and writes one line per lag to
// "autograf.dat". Every failure leaves by the hand-off (RunFailure,
// RunStopped, host::RunTerminated); a normal end returns. The dialogue is
// the console's or the batch line writer's (textio/dialogue.h).
void analysisRun(Dialogue& dialogue, DataFiles& files, SeriesAnalysis& series, ArrayPool& pool);

}  // namespace autocor
