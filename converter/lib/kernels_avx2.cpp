// AVX2 kernels; this file alone is compiled with -mavx2 and is only called
// when the CPU has it.
#include "checksum_route.hpp"
#include "kernels.hpp"

#include <algorithm>
#include <immintrin.h>

namespace {

// 24 bytes, 12 in each 128-bit lane, spread to one group per 32-bit word:
//   word = b1 | b2 << 8 | b3 << 16
inline __m256i load_groups(const unsigned char* p) {
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)),
        1);
    // clang-format off
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // clang-format on
    return _mm256_shuffle_epi8(v, spread);
}

// Per 32-bit word, the four characters of the group:
//   bits  0..5, 8..13, 16..21: the low six bits of b1, b2, b3 stay where they are
//   bits 24..29: the top two bits of b1 (from bits 6, 7), b2 (14, 15), b3 (22, 23)
inline __m256i pack8(__m256i d) {
    const __m256i low = _mm256_and_si256(d, _mm256_set1_epi32(0x003F3F3F));
    const __m256i h1 = _mm256_and_si256(_mm256_slli_epi32(d, 18), _mm256_set1_epi32(0x03000000));
    const __m256i h2 = _mm256_and_si256(_mm256_slli_epi32(d, 12), _mm256_set1_epi32(0x0C000000));
    const __m256i h3 = _mm256_and_si256(_mm256_slli_epi32(d, 6), _mm256_set1_epi32(0x30000000));
    const __m256i chars = _mm256_or_si256(_mm256_or_si256(low, h1), _mm256_or_si256(h2, h3));
    return _mm256_add_epi32(chars, _mm256_set1_epi32(0x20202020));
}

} // namespace

// Reads 4 bytes past the last line (the second half's second load).
void pack_lines_avx2(const unsigned char* src, std::size_t lines, char* dst, bool crlf) {
    for (std::size_t l = 0; l < lines; ++l, src += 48) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), pack8(load_groups(src)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), pack8(load_groups(src + 24)));
        dst += 64;
        if (crlf) *dst++ = '\r';
        *dst++ = '\n';
    }
}

namespace {

// The 24 bytes of eight groups inside the alphabet, given x = c - 0x20 of
// their 32 characters, packed at the bottom of the vector (the top 8 bytes
// are junk).
inline __m256i decode8(__m256i x, __m256i spread) {
    // Per word x1 | x2 << 8 | x3 << 16 | k << 24, with k = CCBBAA. One
    // multiply puts copies of k at bits 6, 12 and 18; their fields never
    // overlap, so no carry mixes them, and each pair then stands on top of
    // its byte:
    //
    //   k * (1 << 6 | 1 << 12 | 1 << 18), bits 23..6:
    //   CC BB AA CC BB AA CC BB AA
    //   ^^       ^^       ^^          kept by 0xC0C0C0: CC, BB and AA
    const __m256i k = _mm256_srli_epi32(x, 24);
    const __m256i top =
        _mm256_and_si256(_mm256_mullo_epi32(k, spread), _mm256_set1_epi32(0xC0C0C0));
    // x1, x2 and x3 lie below 0x40, so the pairs go in by an or; the k
    // byte is dropped below.
    const __m256i words = _mm256_or_si256(x, top);
    // Three bytes of each word, 12 at the bottom of each lane, then the two
    // lanes' 12 bytes side by side.
    // clang-format off
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1,
                                             -1);
    // clang-format on
    const __m256i lanes = _mm256_shuffle_epi8(words, squeeze);
    return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// The multiplier decode8 spreads k with. Hidden from the optimiser, which
// would otherwise turn the one multiply into five shifts and adds.
inline __m256i spread_multiplier() {
    __m256i m = _mm256_set1_epi32(0x41040);
    asm("" : "+x"(m));
    return m;
}

// x = c - 0x20 lies in 0..0x3F exactly for the characters 0x20..0x5F.
inline __m256i unbias(const unsigned char* src) {
    return _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)),
                           _mm256_set1_epi8(0x20));
}

inline bool in_alphabet(__m256i x) {
    return _mm256_testz_si256(x, _mm256_set1_epi8(static_cast<char>(0xC0)));
}

} // namespace

std::size_t unpack_groups_avx2(const unsigned char* src, std::size_t limit, unsigned char* dst) {
    const __m256i spread = spread_multiplier();
    std::size_t g = 0;
    for (; limit - g >= 8; g += 8) {
        const __m256i x = unbias(src + 4 * g);
        if (!in_alphabet(x)) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 3 * g), decode8(x, spread));
    }
    return g + unpack_groups_scalar(src + 4 * g, limit - g, dst + 3 * g);
}

// The line end is looked at once per line, both halves are checked with one
// test before anything is stored, and each half goes out in one store: the
// second half's store covers the first one's junk, and the next line's covers
// the second's.
std::size_t unpack_lines_avx2(const unsigned char* src,
                              std::size_t n,
                              std::size_t max_lines,
                              unsigned char* dst,
                              std::size_t& lines) {
    const __m256i spread = spread_multiplier();
    std::size_t pos = 0, taken = 0;
    for (; taken < max_lines; ++taken, dst += 48) {
        // A branch, not a select: predicted, it keeps the next line's
        // address off the chain through this load.
        std::size_t p = pos;
        if (pos < n && src[pos] == '\n')
            p += 1;
        else
            p += line_end_at(src, pos, n);
        if (n - p < 64) break;
        const __m256i a = unbias(src + p), b = unbias(src + p + 32);
        if (!in_alphabet(_mm256_or_si256(a, b))) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), decode8(a, spread));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 24), decode8(b, spread));
        pos = p + 64;
    }
    lines = taken;
    return pos;
}

// The rotating checksum: linear, with the walker's filter.
//
// Rotating a 24-bit value left by one is doubling it modulo M = 2^24 - 1, and
// 96 is a multiple of 24 (2^96 = 1 mod M), so a chunk of 96 bytes without a
// carry moves a state by a plain sum: end = start + G (mod M), G = the sum of
// b_i 2^(95-i). Eight chunks sit in the eight lanes of a vector; their G do
// not depend on any state, their starts are a prefix sum of them, and from
// its start each lane follows the state at every eighth byte:
//
//   T(j+1) = 2^8 T(j) + B(j) (mod M),   B = 128 b1 + ... + b8 of group j
//
// which is exact unless a group carries. The walker's filter tells every
// group that may (see kernels_scalar.cpp); a chunk with one is walked from
// its start, and if the walk ends elsewhere than predicted, a carry came,
// and the block stops after that chunk. Every sum here stays in 0..M and is
// 0 only over zeros from 0, so the fold keeps 0 and M apart.
namespace {

constexpr std::uint32_t modulus = 0xFFFFFF;

// 8 rows of 8 words in, 8 columns out: out[m] holds word m of every row.
inline void transpose8(__m256i r[8]) {
    __m256i t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    __m256i u[8];
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// (x & M) + (x >> 24): the same residue, smaller, 0 only for 0.
inline __m256i fold(__m256i x) {
    const __m256i m = _mm256_set1_epi32(static_cast<int>(modulus));
    return _mm256_add_epi32(_mm256_and_si256(x, m), _mm256_srli_epi32(x, 24));
}

// 2^r x mod M for x below 2^24, r in 1..23.
template <int r> inline __m256i rotate(__m256i x) {
    const __m256i m = _mm256_set1_epi32(static_cast<int>(modulus));
    return _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(x, r), m),
                           _mm256_srli_epi32(x, 24 - r));
}

// The sum of b[t] 2^(8 (n - 1 - t)) for t below n, mod M: where groups 0 to
// n - 1 take a state of 0 if none carries. The weights repeat every three
// groups (2^24 = 1), so each class of B (below 2^16) is added first.
template <int n> inline __m256i weigh_groups(const __m256i* b) {
    __m256i cls[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int t = 0; t < n; ++t) cls[(n - 1 - t) % 3] = _mm256_add_epi32(cls[(n - 1 - t) % 3], b[t]);
    return fold(
        fold(_mm256_add_epi32(_mm256_add_epi32(cls[0], rotate<8>(cls[1])), rotate<16>(cls[2]))));
}

// Eight chunks at data, one per lane: returns the bytes summed from `sum`
// exactly, and counts in `flagged` the chunks walked (route_chunks more if
// a carry cut the block short).
std::size_t checksum_linear_avx2(std::uint32_t& sum, const unsigned char* data, unsigned& flagged) {
    // A third of every chunk at a time: its words, word m of chunk k in lane
    // k of w[m], and from them B of its four groups: per word 8 b1 + 4 b2 +
    // 2 b3 + b4 in pairs by maddubs, the pairs added by madd, the group's
    // first word weighed 16 there.
    const __m256i weights = _mm256_set1_epi32(0x01020408);
    const __m256i ones = _mm256_set1_epi16(1), sixteens = _mm256_set1_epi16(16);
    __m256i b[12];
    for (int c = 0; c < 3; ++c) {
        __m256i w[8];
        for (int i = 0; i < 8; ++i)
            w[i] = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(data + i * chunk_bytes + 32 * c));
        transpose8(w);
        for (int j = 0; j < 4; ++j)
            b[4 * c + j] = _mm256_add_epi32(
                _mm256_madd_epi16(_mm256_maddubs_epi16(w[2 * j], weights), sixteens),
                _mm256_madd_epi16(_mm256_maddubs_epi16(w[2 * j + 1], weights), ones));
    }
    const __m256i g = weigh_groups<12>(b);
    // The chunks' starts: sums of the G before them, in a few steps across
    // the lanes (each sum of two values in 0..M is folded back there), then
    // the state added; only that last add and fold wait for it.
    __m256i in = fold(_mm256_add_epi32(g, _mm256_slli_si256(g, 4)));
    in = fold(_mm256_add_epi32(in, _mm256_slli_si256(in, 8)));
    const __m256i low_total = _mm256_shuffle_epi32(in, 0xFF);
    in = fold(_mm256_add_epi32(in, _mm256_permute2x128_si256(low_total, low_total, 0x08)));
    const __m256i before = _mm256_blend_epi32(
        _mm256_permutevar8x32_epi32(in, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)),
        _mm256_setzero_si256(),
        0x01);
    const auto total = static_cast<std::uint32_t>(_mm256_extract_epi32(in, 7));
    const __m256i start = fold(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(sum)), before));
    // The filter along every lane, both tests at once: ones in bits 8..15 of
    // T are ones in bits 16..23 of its rotation r, that is M - r below 2^16;
    // the end's bound is taken as 2^16 (a few more groups are walked). The
    // lane is followed from three points at once, groups 0, 4 and 8, which
    // the state reaches by 2^32 = 2^8 and 2^64 = 2^16 (mod M).
    const __m256i m = _mm256_set1_epi32(static_cast<int>(modulus));
    __m256i t[3] = {start,
                    fold(_mm256_add_epi32(rotate<8>(start), weigh_groups<4>(b))),
                    fold(_mm256_add_epi32(rotate<16>(start), weigh_groups<8>(b)))};
    __m256i least = m;
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 3; ++c) {
            const __m256i r = rotate<8>(t[c]);
            t[c] = fold(_mm256_add_epi32(r, b[4 * c + j]));
            least = _mm256_min_epu32(least, _mm256_or_si256(_mm256_sub_epi32(m, r), t[c]));
        }
    const __m256i risky = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x10000), least);
    const auto mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(risky)));
    const std::uint32_t x = sum + total; // below 2M: one fold is enough
    const std::uint32_t end = (x & modulus) + (x >> 24);
    if (mask == 0) {
        sum = end;
        return route_block;
    }
    alignas(32) std::uint32_t starts[route_chunks + 1];
    _mm256_store_si256(reinterpret_cast<__m256i*>(starts), start);
    starts[route_chunks] = end;
    return walk_flagged(sum, data, starts, mask, flagged);
}

} // namespace

std::uint32_t
checksum_avx2(std::uint32_t sum, const unsigned char* data, std::size_t n, checksum_route& route) {
    return checksum_routed(sum, data, n, route, checksum_linear_avx2);
}
