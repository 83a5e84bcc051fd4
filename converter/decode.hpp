// The decoder: six-bit text back to bytes, with the checksum verified.
#pragma once

#include "io.hpp"
#include "pipeline.hpp"

#include <cstddef>
#include <cstdint>

// Six-bit text is read in blocks of up to this many characters; the decoded
// bytes go to the writer in blocks of up to this many.
inline constexpr std::size_t decode_block_bytes = 256 * 1024;
inline constexpr std::size_t decode_out_bytes = 192 * 1024;
// And in blocks of these where several threads share the unpacking, so that
// each has enough to do for what handing it round costs.
inline constexpr std::size_t shared_decode_block_bytes = 1024 * 1024;
inline constexpr std::size_t shared_decode_out_bytes = 768 * 1024;

// Decodes `in` into `out` and closes `out` (`in` stays open). Returns the exit
// status; a checksum mismatch, a truncated text and every I/O failure have been
// reported.
int decode_file(named_file in, named_file out);
// The same with other block sizes: `in_block` from 1 on, `out_block` from
// one line's bytes (48) on.
int decode_file_in_blocks(named_file in,
                          named_file out,
                          std::size_t in_block,
                          std::size_t out_block,
                          reading who = reading::automatic);
