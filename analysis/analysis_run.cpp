#include "analysis/analysis_run.h"
