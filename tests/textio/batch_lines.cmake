# Tests of the batch line writer, the front end of a run without a terminal.
autocor_add_tests(batch_lines_tests
  LIBS autocor_textio
  SOURCES batch_lines_test.cpp)
