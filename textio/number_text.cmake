# The number text conversions, one file per direction.
target_sources(autocor_textio PRIVATE number_format.cpp number_parse.cpp)
