#include "runtime/life_cycle.h"

namespace autocor {
int runProgram() { return 0; }
}  // namespace autocor
