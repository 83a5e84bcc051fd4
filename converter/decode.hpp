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

// The bulk kernel: `groups` groups of four characters, each from 0x20 to 0x5F,
// become three bytes each at `dst`. Does not touch the checksum.
void decode_groups(const unsigned char* src, std::size_t groups, unsigned char* dst);

// How many whole groups from the start of `src` (at most `limit`) hold only
// characters from 0x20 to 0x5F, the ones decode_groups() takes.
std::size_t clean_groups(const unsigned char* src, std::size_t limit);
