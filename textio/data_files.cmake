# Sources of the data-file layer: target_sources(autocor_textio PRIVATE ...)
