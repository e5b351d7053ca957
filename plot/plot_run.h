// A run of autocor-plot from its command line to its status, in order: the
// options checked; gnuplot and autocor found; the correlogram opened, the
// image's place checked and its temporary file made, before anything runs;
// autocor run for --series; every line of the correlogram checked; the
// picture drawn by gnuplot and written; the table printed. Every refusal
// comes back as one line on standard error and the status; a request to
// end (a signal) ends the run with 128 + the signal, the files it made
// removed and the program it ran ended.
#pragma once

namespace autocor::plot {

int runPlotCommand(int argc, const char* const* argv);

}  // namespace autocor::plot
