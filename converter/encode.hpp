// The encoder: bytes to six-bit text, through the codec.
#pragma once

#include "io.hpp"
#include "pipeline.hpp"

#include <cstddef>

// Input is read in blocks of up to this many bytes.
inline constexpr std::size_t encode_block_bytes = 256 * 1024;
// And in blocks of this many where several threads share the packing, so that
// each has enough to do for what handing it round costs.
inline constexpr std::size_t shared_encode_block_bytes = 1024 * 1024;

// Encodes all of `in` into `out` and closes `out` (`in` stays open), with
// CR LF line ends if `crlf`. Returns the exit status; every failure has been
// reported.
int encode_file(named_file in, named_file out, bool crlf = false);
// The same, reading blocks of up to `block` bytes (any size from 1 on).
int encode_file_in_blocks(named_file in,
                          named_file out,
                          std::size_t block,
                          reading who = reading::automatic,
                          bool crlf = false);
