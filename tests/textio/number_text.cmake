# Tests of number_text.
