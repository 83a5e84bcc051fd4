// The encoder: bytes to six-bit text.
#pragma once

#include "io.hpp"
#include "pipeline.hpp"

#include <cstddef>
#include <cstdint>

// Input is read in blocks of up to this many bytes.
inline constexpr std::size_t encode_block_bytes = 256 * 1024;

// The length of the six-bit text of `n` bytes.
std::uint64_t text_length(std::uint64_t n);

// Encodes all of `in` into `out` and closes `out` (`in` stays open). Returns
// the exit status; every failure has been reported.
int encode_file(named_file in, named_file out);
// The same, reading blocks of up to `block` bytes (any size from 1 on).
int encode_file_in_blocks(named_file in,
                          named_file out,
                          std::size_t block,
                          reading who = reading::automatic);

// Packs one group at `dst` and folds its bytes into `sum`; returns the end.
char* put_group(char* dst, int b1, int b2, int b3, std::uint32_t& sum);

// Writes the tail at `dst`: two line ends, the checksum group, a line end.
char* put_trailer(char* dst, std::uint32_t& sum);
