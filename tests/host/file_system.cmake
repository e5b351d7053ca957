# Tests of file_system.
