// The bulk kernels of the conversions. Each has a plain scalar version, the
// reference and the fallback, and on x86-64 an AVX2 version in its own file;
// the set is chosen once, at the first call, from what the CPU supports.
// TEPSAL_KERNEL=scalar in the environment forces the scalar set, so that both
// can be tested on one machine.
#pragma once

#include <cstddef>
#include <cstdint>

enum class kernel_set { scalar, avx2 };

kernel_set active_kernels();
bool kernels_available(kernel_set set);
const char* kernel_name(kernel_set set);

// Folds a run of bytes into the rotating checksum, as checksum_step would
// one by one. checksum_chain does it a byte at a time; checksum_scalar,
// portable too, eight bytes at a time, going back to the chain only for the
// blocks where the add may carry out of bit 23.
std::uint32_t checksum_block(std::uint32_t sum, const unsigned char* data, std::size_t n);
std::uint32_t checksum_chain(std::uint32_t sum, const unsigned char* data, std::size_t n);
std::uint32_t checksum_scalar(std::uint32_t sum, const unsigned char* data, std::size_t n);
std::uint32_t checksum_avx2(std::uint32_t sum, const unsigned char* data, std::size_t n);

// True when the calling thread's checksum runs on the scalar kernel: the
// scalar set is in use, or the vector path has failed block after block.
bool checksum_falls_back();
bool checksum_avx2_falls_back();

// `lines` full lines of 48 bytes become 64 characters and a line end each.
// Both versions read past the last line: the scalar one up to 2 bytes, the
// AVX2 one up to 16.
void pack_lines(const unsigned char* src, std::size_t lines, char* dst);
void pack_lines_scalar(const unsigned char* src, std::size_t lines, char* dst);
void pack_lines_avx2(const unsigned char* src, std::size_t lines, char* dst);

// Decodes the groups at the start of `src`, at most `limit` of them, for as
// long as each holds only characters from 0x20 to 0x5F (which decode without
// any special case): three bytes each at `dst`. Returns how many it took.
// Both versions may write up to 8 bytes past what they decode.
std::size_t unpack_groups(const unsigned char* src, std::size_t limit, unsigned char* dst);
std::size_t unpack_groups_scalar(const unsigned char* src, std::size_t limit, unsigned char* dst);
std::size_t unpack_groups_avx2(const unsigned char* src, std::size_t limit, unsigned char* dst);

// The length of the line end ("\n" or "\r\n") at src[p], 0 if there is none:
// the one control character the decoder passes over between groups.
inline std::size_t line_end_at(const unsigned char* src, std::size_t p, std::size_t n) {
    if (p < n && src[p] == '\n') return 1;
    return p + 1 < n && src[p] == '\r' && src[p + 1] == '\n' ? 2 : 0;
}

// Decodes whole lines from src[0, n), at most `max_lines` of them: each an
// optional line end ("\n" or "\r\n") and then 16 groups inside the alphabet,
// 48 bytes each at `dst`. Stops before the first line that is not so, line
// end included. Returns the characters taken; `lines` tells how many lines.
// Both versions may write into the room of the line they stop at, and up to
// 8 bytes past it.
std::size_t unpack_lines(const unsigned char* src,
                         std::size_t n,
                         std::size_t max_lines,
                         unsigned char* dst,
                         std::size_t& lines);
std::size_t unpack_lines_scalar(const unsigned char* src,
                                std::size_t n,
                                std::size_t max_lines,
                                unsigned char* dst,
                                std::size_t& lines);
std::size_t unpack_lines_avx2(const unsigned char* src,
                              std::size_t n,
                              std::size_t max_lines,
                              unsigned char* dst,
                              std::size_t& lines);

// Room the callers leave after their buffers for the vector kernels.
inline constexpr std::size_t kernel_slack = 32;
