# Sources of the file-system seam: target_sources(autocor_host PRIVATE ...)
target_sources(autocor_host PRIVATE file_system.cpp)
