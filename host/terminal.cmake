target_sources(autocor_host PRIVATE signals.cpp)
