// WebAssembly SIMD kernels; this file alone is compiled with -msimd128, and
// only for WebAssembly. A module that holds them runs only where the engine
// has SIMD, so they are chosen whenever they are built in.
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
