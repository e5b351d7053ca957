# Tests of the terminal layer: the key decoder, and the terminal on a pty.
autocor_add_tests(terminal_tests
  LIBS autocor_textio util
  SOURCES keys_decoder_test.cpp terminal_pty_test.cpp)
