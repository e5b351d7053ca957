/*
 * Calls keepStandardStreamsTaken before the command line is read, returning the latter's status.
 */
#include "host/files/posix_file_system.h"
#include "program/command_line.h"

int main(int argc, char** argv) {
    autocor::host::keepStandardStreamsTaken();
    return autocor::runCommandLine(argc, argv);
}
