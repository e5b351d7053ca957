# Tests of number_text: the edge-case tables, the exact oracle, the round
# trip over a sample of singles and the locale and rounding-mode checks.
find_package(Threads REQUIRED)
autocor_add_tests(number_text_tests
  LIBS autocor_number_text autocor_runtime Threads::Threads
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/number_text_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/number_text_oracle_test.cpp
)
