// A plain, literal rendering of the six-bit conversion, one character at a
// time, written apart from the program's code: the yardstick the fast
// implementation is held to.
#pragma once

#include <string>

struct reference_result {
    std::string output;   // the bytes the output file holds afterwards
    std::string messages; // what the program prints for the input file named "IN"
    int status = 0;
};

reference_result reference_encode(const std::string& input);
reference_result reference_decode(const std::string& text);
