# Tests of file_system.
autocor_add_tests(file_system_tests
  LIBS autocor_host
  SOURCES file_system_posix_test.cpp)
