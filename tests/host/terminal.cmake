# Tests of the terminal layer: the key decoder, the terminal on a pty, and
# the terminal given back from a crash.
autocor_add_tests(terminal_tests
  LIBS autocor_host util
  SOURCES keys_decoder_test.cpp terminal_pty_test.cpp terminal_restore_test.cpp)
