// WebAssembly SIMD kernels; this file alone is compiled with -msimd128, and
// only for WebAssembly. A module that holds them runs only where the engine
// has SIMD, so they are chosen whenever they are built in.
#include "checksum_route.hpp"
#include "kernels.hpp"

#include <wasm_simd128.h>

namespace {

// 12 bytes at p spread to one group per 32-bit lane:
//   lane = b1 | b2 << 8 | b3 << 16
// Reads 16 bytes.
inline v128_t load_groups(const unsigned char* p) {
    const v128_t v = wasm_v128_load(p);
    return wasm_i8x16_shuffle(v, v, 0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11, 16);
}

// Per lane, the four characters of the group: the low six bits of b1, b2, b3
// stay where they are, and their top two bits go to bits 24..29 by one
// multiply whose partial products all land on bits of their own, as in the
// scalar kernel:
//   t = lane >> 6 & 0x030303             (AA at bit 0, BB at 8, CC at 16)
//   t * (1 << 24 | 1 << 18 | 1 << 12) & 0x3F000000 = CCBBAA << 24
inline v128_t pack4(v128_t d) {
    const v128_t low = wasm_v128_and(d, wasm_i32x4_splat(0x003F3F3F));
    const v128_t t = wasm_v128_and(wasm_u32x4_shr(d, 6), wasm_i32x4_splat(0x030303));
    const v128_t high =
        wasm_v128_and(wasm_i32x4_mul(t, wasm_i32x4_splat(0x1041000)), wasm_i32x4_splat(0x3F000000));
    return wasm_i32x4_add(wasm_v128_or(low, high), wasm_i32x4_splat(0x20202020));
}

} // namespace

// Reads 4 bytes past the last line (the last quarter's load).
void pack_lines_simd128(const unsigned char* src, std::size_t lines, char* dst, bool crlf) {
    for (std::size_t l = 0; l < lines; ++l, src += 48) {
        for (int q = 0; q < 4; ++q) wasm_v128_store(dst + 16 * q, pack4(load_groups(src + 12 * q)));
        dst += 64;
        if (crlf) *dst++ = '\r';
        *dst++ = '\n';
    }
}

namespace {

// x = c - 0x20 of 16 characters lies in 0..0x3F exactly for the characters
// 0x20..0x5F.
inline v128_t unbias(const unsigned char* src) {
    return wasm_i8x16_sub(wasm_v128_load(src), wasm_i8x16_splat(0x20));
}

inline bool in_alphabet(v128_t x) {
    return !wasm_v128_any_true(wasm_v128_and(x, wasm_i8x16_splat(static_cast<char>(0xC0))));
}

// The 12 bytes of four groups inside the alphabet at the bottom of the
// vector (the top 4 are junk). Per lane x1 | x2 << 8 | x3 << 16 | k << 24,
// with k = CCBBAA: each pair of k shifts onto the top of its byte.
inline v128_t decode4(v128_t x) {
    const v128_t low = wasm_v128_and(x, wasm_i32x4_splat(0x3F3F3F));
    const v128_t h1 = wasm_v128_and(wasm_u32x4_shr(x, 18), wasm_i32x4_splat(0xC0));
    const v128_t h2 = wasm_v128_and(wasm_u32x4_shr(x, 12), wasm_i32x4_splat(0xC000));
    const v128_t h3 = wasm_v128_and(wasm_u32x4_shr(x, 6), wasm_i32x4_splat(0xC00000));
    const v128_t w = wasm_v128_or(wasm_v128_or(low, h1), wasm_v128_or(h2, h3));
    return wasm_i8x16_shuffle(w, w, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
}

} // namespace

// Each store of 16 bytes writes 4 past the 12 it decodes.
std::size_t unpack_groups_simd128(const unsigned char* src, std::size_t limit, unsigned char* dst) {
    std::size_t g = 0;
    for (; limit - g >= 4; g += 4) {
        const v128_t x = unbias(src + 4 * g);
        if (!in_alphabet(x)) break;
        wasm_v128_store(dst + 3 * g, decode4(x));
    }
    return g + unpack_groups_scalar(src + 4 * g, limit - g, dst + 3 * g);
}

// The whole line is checked before anything is stored; each quarter's store
// covers the junk of the one before, and the last writes 4 bytes past the line.
std::size_t unpack_lines_simd128(const unsigned char* src,
                                 std::size_t n,
                                 std::size_t max_lines,
                                 unsigned char* dst,
                                 std::size_t& lines) {
    std::size_t pos = 0, taken = 0;
    for (; taken < max_lines; ++taken, dst += 48) {
        const std::size_t p = pos + line_end_at(src, pos, n);
        if (n - p < 64) break;
        v128_t x[4];
        for (int q = 0; q < 4; ++q) x[q] = unbias(src + p + 16 * q);
        if (!in_alphabet(wasm_v128_or(wasm_v128_or(x[0], x[1]), wasm_v128_or(x[2], x[3])))) break;
        for (int q = 0; q < 4; ++q) wasm_v128_store(dst + 12 * q, decode4(x[q]));
        pos = p + 64;
    }
    lines = taken;
    return pos;
}

// The rotating checksum: linear, with the walker's filter, as in the AVX2
// kernel (see kernels_avx2.cpp), with the eight chunks of a block in two
// vectors of four lanes.
namespace {

constexpr std::uint32_t modulus = 0xFFFFFF;

// 4 rows of 4 words in, 4 columns out.
inline void transpose4(v128_t r[4]) {
    const v128_t t0 = wasm_i32x4_shuffle(r[0], r[1], 0, 4, 1, 5);
    const v128_t t1 = wasm_i32x4_shuffle(r[0], r[1], 2, 6, 3, 7);
    const v128_t t2 = wasm_i32x4_shuffle(r[2], r[3], 0, 4, 1, 5);
    const v128_t t3 = wasm_i32x4_shuffle(r[2], r[3], 2, 6, 3, 7);
    r[0] = wasm_i32x4_shuffle(t0, t2, 0, 1, 4, 5);
    r[1] = wasm_i32x4_shuffle(t0, t2, 2, 3, 6, 7);
    r[2] = wasm_i32x4_shuffle(t1, t3, 0, 1, 4, 5);
    r[3] = wasm_i32x4_shuffle(t1, t3, 2, 3, 6, 7);
}

inline v128_t fold(v128_t x) {
    return wasm_i32x4_add(wasm_v128_and(x, wasm_i32x4_splat(static_cast<int>(modulus))),
                          wasm_u32x4_shr(x, 24));
}

// 2^r x mod M for x below 2^24, r in 1..23.
inline v128_t rotate(v128_t x, int r) {
    return wasm_v128_or(wasm_v128_and(wasm_i32x4_shl(x, r), wasm_i32x4_splat(0xFFFFFF)),
                        wasm_u32x4_shr(x, 24 - r));
}

// 8 b1 + 4 b2 + 2 b3 + b4 of each word: even and odd bytes as 16-bit
// fields, weighed and added in pairs.
inline v128_t weigh4(v128_t x) {
    const v128_t low = wasm_i32x4_splat(0x00FF00FF);
    const v128_t even = wasm_v128_and(x, low), odd = wasm_v128_and(wasm_u32x4_shr(x, 8), low);
    return wasm_i32x4_add(wasm_i32x4_dot_i16x8(even, wasm_i16x8_make(8, 2, 8, 2, 8, 2, 8, 2)),
                          wasm_i32x4_dot_i16x8(odd, wasm_i16x8_make(4, 1, 4, 1, 4, 1, 4, 1)));
}

// The sum of b[t] 2^(8 (n - 1 - t)) for t below n, mod M (see
// kernels_avx2.cpp).
inline v128_t weigh_groups(const v128_t* b, int n) {
    v128_t cls[3] = {wasm_i32x4_splat(0), wasm_i32x4_splat(0), wasm_i32x4_splat(0)};
    for (int t = 0; t < n; ++t) cls[(n - 1 - t) % 3] = wasm_i32x4_add(cls[(n - 1 - t) % 3], b[t]);
    return fold(
        fold(wasm_i32x4_add(wasm_i32x4_add(cls[0], rotate(cls[1], 8)), rotate(cls[2], 16))));
}

// Eight chunks at data, four per vector, as checksum_linear_avx2 does.
std::size_t
checksum_linear_simd128(std::uint32_t& sum, const unsigned char* data, unsigned& flagged) {
    v128_t b[2][12];
    alignas(16) std::uint32_t gs[route_chunks], start[route_chunks + 1];
    for (int h = 0; h < 2; ++h) {
        v128_t w[24];
        for (int c = 0; c < 6; ++c) {
            v128_t rows[4];
            for (int i = 0; i < 4; ++i)
                rows[i] = wasm_v128_load(data + (4 * h + i) * chunk_bytes + 16 * c);
            transpose4(rows);
            for (int m = 0; m < 4; ++m) w[4 * c + m] = rows[m];
        }
        for (int j = 0; j < 12; ++j)
            b[h][j] = wasm_i32x4_add(wasm_i32x4_shl(weigh4(w[2 * j]), 4), weigh4(w[2 * j + 1]));
        const v128_t g = weigh_groups(b[h], 12);
        wasm_v128_store(gs + 4 * h, g);
    }
    start[0] = sum;
    for (std::size_t k = 0; k < route_chunks; ++k) {
        const std::uint32_t x = start[k] + gs[k];
        start[k + 1] = (x & modulus) + (x >> 24);
    }
    const v128_t m = wasm_i32x4_splat(static_cast<int>(modulus));
    unsigned mask = 0;
    for (int h = 0; h < 2; ++h) {
        const v128_t first = wasm_v128_load(start + 4 * h);
        v128_t t[3] = {first,
                       fold(wasm_i32x4_add(rotate(first, 8), weigh_groups(b[h], 4))),
                       fold(wasm_i32x4_add(rotate(first, 16), weigh_groups(b[h], 8)))};
        v128_t least = m;
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 3; ++c) {
                const v128_t r = rotate(t[c], 8);
                t[c] = fold(wasm_i32x4_add(r, b[h][4 * c + j]));
                least = wasm_u32x4_min(least, wasm_v128_or(wasm_i32x4_sub(m, r), t[c]));
            }
        const v128_t risky = wasm_u32x4_lt(least, wasm_i32x4_splat(0x10000));
        mask |= wasm_i32x4_bitmask(risky) << (4 * h);
    }
    return walk_flagged(sum, data, start, mask, flagged);
}

} // namespace

std::uint32_t checksum_simd128(std::uint32_t sum,
                               const unsigned char* data,
                               std::size_t n,
                               checksum_route& route) {
    return checksum_routed(sum, data, n, route, checksum_linear_simd128);
}
