/*
 * Passes the arguments to runPlotCommand and returns its result as exit status.
 */
#include "plot/plot_run.h"

int main(int argc, char** argv) { return autocor::plot::runPlotCommand(argc, argv); }
