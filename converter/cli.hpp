// The command line of tepsal: checks it, opens the files, runs the conversion.
#pragma once

// Prints the complaint and the usage line; returns the exit status for it.
[[nodiscard]] int usage(const char* message);

// The whole program but for the final check of standard output.
int run_tepsal(int argc, char** argv);

class text_shape;
// After a decoding failed, the line that says why, when the input `name` is
// plainly not six-bit text; on standard error, unless that is the output.
void tell_if_not_six_bit_text(const char* name, const text_shape& shape);

// True once run_tepsal() has found that the output is standard error: no
// message may go there then, or it would land in the data.
bool standard_error_is_output();
