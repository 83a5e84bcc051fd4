// Runs the program's own encoder and decoder in this process on strings, with
// what they print to standard output captured.
#pragma once

#include "chunked.hpp"
#include "pipeline.hpp"
#include "reference.hpp"

#include <cstdint>
#include <random>
#include <string>

// Same shape as the reference's result, so the two compare field by field.
reference_result run_encode(const std::string& input);
reference_result run_decode(const std::string& text);
// The same with other block sizes and either way of reading, all stages and
// threads as in the program.
reference_result run_encode_in_blocks(const std::string& input, std::size_t block, reading who);
reference_result run_decode_in_blocks(const std::string& text,
                                      std::size_t in_block,
                                      std::size_t out_block,
                                      reading who);
// The same with the input through a pipe that another thread fills in pieces
// of random sizes (from `seed`), so that reads return short.
reference_result run_encode_piped(const std::string& input, std::uint64_t seed, reading who);
reference_result run_decode_piped(const std::string& text, std::uint64_t seed, reading who);

inline bool operator==(const reference_result& a, const reference_result& b) {
    return a.output == b.output && a.messages == b.messages && a.status == b.status;
}

// Test data of the kinds that matter: random, text, runs, all zeros, all 0xFF.
std::string random_bytes(std::mt19937_64& rng, std::size_t n);
std::string structured_bytes(std::mt19937_64& rng, std::size_t n, int kind);
inline constexpr int structured_kinds = 5;
