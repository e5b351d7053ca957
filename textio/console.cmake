# Sources of the console dialogue: target_sources(autocor_textio PRIVATE ...)
