target_sources(autocor_host PRIVATE signals.cpp keys.cpp terminal.cpp)
