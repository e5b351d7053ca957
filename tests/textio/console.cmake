# Tests of the console dialogue: the grid, the typed line, the Break check.
autocor_add_tests(console_tests
  LIBS autocor_textio
  SOURCES console_screen_test.cpp console_dialogue_test.cpp)
