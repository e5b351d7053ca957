# The number text conversions, one file per direction. An object library of
# their own, with no dependencies, so that the tests and the fuzz targets can
# link them alone; autocor_textio carries the same objects to the program.
add_library(autocor_number_text OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/number_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_parse.cpp
)
target_include_directories(autocor_number_text PUBLIC ${PROJECT_SOURCE_DIR})
target_sources(autocor_textio PRIVATE $<TARGET_OBJECTS:autocor_number_text>)
