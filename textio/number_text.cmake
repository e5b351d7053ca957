target_sources(autocor_textio PRIVATE number_text.cpp)
