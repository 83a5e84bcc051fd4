// The bulk kernels of the codec. Each has a plain scalar version, the
// reference and the fallback, and on x86-64 an AVX2 version in its own file;
// in WebAssembly a SIMD version (simd128).
// Which set runs is the caller's choice, per conversion: best_kernels() tells
// the best this CPU can run, found once.
#pragma once

#include <cstddef>
#include <cstdint>

enum class kernel_set : std::uint8_t { scalar, avx2, simd128 };

kernel_set best_kernels();
bool kernels_available(kernel_set set);
const char* kernel_name(kernel_set set);

// Which way one stream's checksum goes, decided as the data goes, a block
// at a time: the linear kernel with its filter, or the walker, whichever the
// last block favoured; runs of one byte value are found at every block.
struct checksum_route {
    bool walking = false;
    std::uint8_t walked = 0; // blocks walked in a row, up to checksum_walks_long
};
// Blocks walked in a row from which the stream counts as one that carries
// too often for the linear kernel: 16 KiB or so, not the odd block after a
// carry in random data.
inline constexpr std::uint8_t checksum_walks_long = 24;

// Folds a run of bytes into the rotating checksum, as checksum_step would
// one by one, with the given set. checksum_chain does it a byte at a time.
// checksum_scalar is the portable set: the walker, and runs of one byte
// value in closed form. The vector sets sum by the linear kernel and its
// filter instead of the walker where the data carries rarely.
std::uint32_t checksum_block(kernel_set set,
                             std::uint32_t sum,
                             const unsigned char* data,
                             std::size_t n,
                             checksum_route& route);
std::uint32_t checksum_chain(std::uint32_t sum, const unsigned char* data, std::size_t n);
std::uint32_t checksum_scalar(std::uint32_t sum, const unsigned char* data, std::size_t n);
std::uint32_t
checksum_avx2(std::uint32_t sum, const unsigned char* data, std::size_t n, checksum_route& route);
std::uint32_t checksum_simd128(std::uint32_t sum,
                               const unsigned char* data,
                               std::size_t n,
                               checksum_route& route);

// The walker: eight bytes at a time where the filter shows they cannot
// carry, byte by byte where they may, and the 15 bytes after a carry in one
// step. `flagged` counts the groups of eight the filter let through.
std::uint32_t
checksum_walk(std::uint32_t sum, const unsigned char* data, std::size_t n, unsigned& flagged);
// The state after `n` bytes of the value v.
std::uint32_t checksum_repeat(std::uint32_t sum, unsigned char v, std::size_t n);
// How many of the n bytes at data equal data[0] (n > 0).
std::size_t same_bytes(const unsigned char* data, std::size_t n);

// The checksum's linear part over a run of bytes, whatever the state it
// starts from: where the run moves a state if no add carries out of bit 23.
// Rotating within 24 bits is doubling modulo M = 2^24 - 1, so without such a
// carry n bytes take a state c to 2^n c + W (mod M), W = sum of b_i 2^(n-1-i).
// Runs can be measured apart (on other threads) and their starts predicted
// in a row; a prediction is exact unless a carry came on the way, which
// only summing the run from its true start can tell.
struct checksum_span {
    std::uint32_t weight = 0; // W, in 0 .. M - 1
    std::uint8_t shift = 0;   // n mod 24
    bool nonzero = false;     // any byte not 0
};
checksum_span checksum_measure(const unsigned char* data, std::size_t n);
std::uint32_t checksum_predict(std::uint32_t start, const checksum_span& span);

// True when the stream's checksum runs on the walker: the scalar set is in
// use, or the data has carried too often for the linear kernel for a while.
bool checksum_falls_back(kernel_set set, const checksum_route& route);

// `lines` full lines of 48 bytes become 64 characters and a line end each,
// "\r\n" with `crlf`, else "\n"; nothing is written past them. All versions
// read past the last line: the scalar one up to 2 bytes, the vector ones up
// to 4; callers leave pack_read_past.
void pack_lines(kernel_set set, const unsigned char* src, std::size_t lines, char* dst, bool crlf);
void pack_lines_scalar(const unsigned char* src, std::size_t lines, char* dst, bool crlf);
void pack_lines_avx2(const unsigned char* src, std::size_t lines, char* dst, bool crlf);
void pack_lines_simd128(const unsigned char* src, std::size_t lines, char* dst, bool crlf);
inline constexpr std::size_t pack_read_past = 16;

// Decodes the groups at the start of `src`, at most `limit` of them, for as
// long as each holds only characters from 0x20 to 0x5F (which decode without
// any special case): three bytes each at `dst`. Returns how many it took.
// Reads no more than the `limit` groups. Every version may write up to
// unpack_write_past bytes past what they decode.
std::size_t
unpack_groups(kernel_set set, const unsigned char* src, std::size_t limit, unsigned char* dst);
std::size_t unpack_groups_scalar(const unsigned char* src, std::size_t limit, unsigned char* dst);
std::size_t unpack_groups_avx2(const unsigned char* src, std::size_t limit, unsigned char* dst);
std::size_t unpack_groups_simd128(const unsigned char* src, std::size_t limit, unsigned char* dst);
inline constexpr std::size_t unpack_write_past = 8;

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
// Reads nothing past src[n). Every version may write into the room of the
// line they stop at, and up to unpack_write_past bytes past it: never past
// max_lines * 48 + unpack_write_past.
std::size_t unpack_lines(kernel_set set,
                         const unsigned char* src,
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
std::size_t unpack_lines_simd128(const unsigned char* src,
                                 std::size_t n,
                                 std::size_t max_lines,
                                 unsigned char* dst,
                                 std::size_t& lines);

// Room callers with buffers of their own leave after them for the kernels.
inline constexpr std::size_t kernel_slack = 32;
