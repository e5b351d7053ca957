# Sources of the data-file layer: target_sources(autocor_textio PRIVATE ...)
target_sources(autocor_textio PRIVATE data_files.cpp field_reader.cpp)
