// The decoder: six-bit text back to bytes, with the checksum verified.
#pragma once

#include "io.hpp"

#include <cstddef>
#include <cstdint>

// Six-bit text is read in blocks of this many characters.
inline constexpr std::size_t decode_block_bytes = 256 * 1024;

// Decodes `in` into `out` and closes `out` (`in` stays open). Returns the exit
// status; a checksum mismatch, a truncated text and every I/O failure have been
// reported.
int decode_file(named_file in, named_file out);
