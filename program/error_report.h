// The error report of a run, as one text: "Error", the code and
// " at pgm-ctr:", the location, each number in the number text (a blank,
// its digits and a blank): "Error 62  at pgm-ctr: 703 ". The front end
// shows it (program/front_end.h): the console where its cursor stands after
// a line end, a batch run as the first line of standard error.
#pragma once

#include <string>

#include "runtime/errors.h"

namespace autocor {

std::string errorReport(ErrorCode code, Location location);

}  // namespace autocor
