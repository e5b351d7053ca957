#include "analysis/series_analysis.h"
