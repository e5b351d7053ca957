# Sources of the console dialogue.
target_sources(autocor_textio PRIVATE console.cpp screen.cpp line_editor.cpp)
