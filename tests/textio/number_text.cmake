# Tests of number_text: the edge-case tables, the exact reference, the round
# trip over a sample of singles and the locale and rounding-mode checks.
find_package(Threads REQUIRED)
autocor_add_tests(number_text_tests
  LIBS autocor_number_text autocor_runtime Threads::Threads
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/number_text_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/number_text_oracle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/number_text_round_trip_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/number_text_locale_test.cpp
)

# The round trip over all 2^32 single bit patterns, in parallel threads; it
# takes minutes, so it is opt-in and has a timeout of its own.
if(AUTOCOR_FULL_SWEEP)
  add_executable(number_text_full_sweep ${CMAKE_CURRENT_LIST_DIR}/number_text_round_trip_test.cpp)
  target_link_libraries(number_text_full_sweep PRIVATE autocor_number_text Threads::Threads GTest::gtest GTest::gtest_main)
  target_compile_definitions(number_text_full_sweep PRIVATE AUTOCOR_FULL_SWEEP=1)
  gtest_discover_tests(number_text_full_sweep TEST_FILTER "*AllBitPatterns*" DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 14400)
endif()

# No allocation in either conversion: the allocator is counted by wrapping
# it, which the sanitizers' own allocators rule out.
if(NOT AUTOCOR_SANITIZE)
  autocor_add_tests(number_text_allocation_tests
    LIBS autocor_number_text
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/number_text_allocation_test.cpp)
endif()
