// The size fields of the VDISK driver's COM file, the check that they stand
// where expected, and the patch that rewrites them in place.
#pragma once

#include <cstdint>
#include <cstdio>

// Byte offsets from the start of the COM file. Words are little-endian.
inline constexpr std::uint32_t sector_count_offset = 30;     // S: disk size in 512-byte sectors
inline constexpr std::uint32_t sector_copy_offset = 67;      // second copy of S
inline constexpr std::uint32_t media_byte_offset = 69;       // set to 0xFC by every patch
inline constexpr std::uint32_t paragraph_count_offset = 280; // S * 32, modulo 65536
inline constexpr int media_byte = 0xFC;

inline constexpr int smallest_size_k = 6;
inline constexpr int largest_size_k = 255;

// Opens an existing file for reading and writing without emptying it; null if
// it cannot be opened. The stream is unbuffered, so that every check reads the
// file itself rather than what an earlier read left in a buffer.
std::FILE* open_driver(const char* name);

// Reads the word at `offset`. False when the file cannot be positioned there or
// holds fewer than two bytes from there on.
bool read_word_at(std::FILE* file, std::uint32_t offset, std::uint16_t& value);

// Overwrites the word at `offset`, low byte first. False on any failure.
bool write_word_at(std::FILE* file, std::uint32_t offset, std::uint16_t value);

// True when the copy at 67 equals S at 30 and the word at 280 equals S * 32
// (mod 65536); `sectors` then holds S. A file too short to hold all three words
// never matches.
bool driver_matches(std::FILE* file, std::uint16_t& sectors);

// Writes the fields for a disk of `k` K (6..255): S at 30, S at 67, S * 32 at
// 280, then 0xFC at 69. Stops at the first failure and returns false; errno
// tells why.
bool patch_driver(std::FILE* file, int k);

// Flushes the patch, syncs it to the disk and closes the file. The file is
// closed whatever happens; false (with errno) if any step failed.
bool save_driver(std::FILE* file);
