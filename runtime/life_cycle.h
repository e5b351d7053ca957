#pragma once
namespace autocor {
// The program entry: start-up checks, the run, the error report, the end.
// Returns the exit status.
int runProgram();
}  // namespace autocor
