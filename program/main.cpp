#include "program/life_cycle.h"

int main() { return autocor::runProgram(); }
