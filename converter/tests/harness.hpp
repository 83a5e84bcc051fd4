// Runs the program's own encoder and decoder in this process on strings, with
// what they print to standard output captured.
#pragma once

#include "reference.hpp"

#include <cstdint>
#include <random>
#include <string>

// Same shape as the reference's result, so the two compare field by field.
reference_result run_encode(const std::string& input);
reference_result run_decode(const std::string& text);

inline bool operator==(const reference_result& a, const reference_result& b) {
    return a.output == b.output && a.messages == b.messages && a.status == b.status;
}

// Test data of the kinds that matter: random, text, runs, all zeros, all 0xFF.
std::string random_bytes(std::mt19937_64& rng, std::size_t n);
std::string structured_bytes(std::mt19937_64& rng, std::size_t n, int kind);
inline constexpr int structured_kinds = 5;
