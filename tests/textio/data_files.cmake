# Tests of data_files.
autocor_add_tests(data_files_tests
  LIBS autocor_textio autocor_test_support
  SOURCES data_files_fields_test.cpp data_files_open_test.cpp data_files_write_test.cpp data_files_faults_test.cpp)
