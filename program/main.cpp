#include "runtime/life_cycle.h"

int main() { return autocor::runProgram(); }
