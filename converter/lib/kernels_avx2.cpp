// AVX2 kernels; this file alone is compiled with -mavx2 and is only called
// when the CPU has it.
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

// The rotating checksum, run in 32 lanes at once.
//
// Rotating a 24-bit value left by one is doubling it modulo M = 2^24 - 1, so a
// step c' = rot(c) + b is c' = 2c + b (mod M) unless the add carries out of
// bit 23, which then costs one less. Over a run of 96 bytes without such a
// carry (96 is a multiple of 24, so 2^96 = 1 mod M):
//
//   end = start + G (mod M),   G = sum of b_i * 2^(95 - i)
//
// A block of 3 KiB is cut into 32 runs of 96 bytes. All the G are computed at
// once, giving a predicted start for every run; then the real recurrence runs
// in all 32 lanes, each from its predicted start. Run 0 starts from the true
// state, so if every run's real end equals the next run's predicted start,
// every run started from the true state, and the last end is exact, whatever
// happened inside the runs. On the first disagreement the block is finished
// by the scalar kernel from the last end known to be true, and the vector path
// backs off for a while, so data that carries often costs no more than the
// scalar kernel.
namespace {

constexpr std::size_t run_bytes = 96;
constexpr std::size_t run_count = 32;
constexpr std::size_t block_bytes = run_bytes * run_count;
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

inline __m256i fold(__m256i g) {
    const __m256i m = _mm256_set1_epi32(static_cast<int>(modulus));
    return _mm256_add_epi32(_mm256_and_si256(g, m), _mm256_srli_epi32(g, 24));
}

// G mod M for the 8 runs whose words are in w[0..23], and whether each run is
// all zeros. The run's four quarters of 24 bytes carry the same weights, so
// they are added first (16-bit fields: even and odd bytes apart), then the 24
// sums are weighted by 2^23 .. 2^0.
inline void run_sums(const __m256i* w, __m256i& g, __m256i& any) {
    const __m256i bytes02 = _mm256_set1_epi32(0x00FF00FF);
    __m256i x[6];
    any = _mm256_setzero_si256();
    for (int k = 0; k < 6; ++k) {
        __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
        for (int q = 0; q < 4; ++q) {
            const __m256i v = w[6 * q + k];
            any = _mm256_or_si256(any, v);
            even = _mm256_add_epi16(even, _mm256_and_si256(v, bytes02));
            odd = _mm256_add_epi16(odd, _mm256_and_si256(_mm256_srli_epi32(v, 8), bytes02));
        }
        // Bytes 4k .. 4k+3 of a quarter weigh 2^(23-4k) .. 2^(20-4k):
        // x = 8 * byte0 + 4 * byte1 + 2 * byte2 + byte3, to be weighed by 2^(20-4k).
        x[k] = _mm256_add_epi32(_mm256_madd_epi16(even, _mm256_set1_epi32(0x00020008)),
                                _mm256_madd_epi16(odd, _mm256_set1_epi32(0x00010004)));
    }
    // G = 2^12 * p + q, with p and q below 2^23.
    const __m256i p = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(x[0], 8), _mm256_slli_epi32(x[1], 4)), x[2]);
    const __m256i q = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(x[3], 8), _mm256_slli_epi32(x[4], 4)), x[5]);
    // 2^12 * p mod M: a 24-bit rotation of p by 12.
    const __m256i p12 =
        _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0xFFF)), 12),
                         _mm256_srli_epi32(p, 12));
    g = fold(fold(_mm256_add_epi32(p12, q)));
}

// The real recurrence over 96 bytes in each lane of the four vectors.
inline void run_chains(const __m256i (*w)[24], __m256i r[4]) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i one = _mm256_set1_epi32(1);
    for (int m = 0; m < 24; ++m) {
        for (int t = 0; t < 4; ++t) {
            for (int v = 0; v < 4; ++v) {
                const __m256i d = w[v][m];
                const __m256i b = t == 3 ? _mm256_srli_epi32(d, 24)
                                         : _mm256_and_si256(_mm256_srli_epi32(d, 8 * t), byte);
                // r' = r + r + b + bit 23 of r; the low 24 bits are the checksum.
                const __m256i top = _mm256_and_si256(_mm256_srli_epi32(r[v], 23), one);
                r[v] = _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(r[v], r[v]), b), top);
            }
        }
    }
}

// One block; false if a prediction failed, with `sum` then the true state at
// the start of run `first_bad`.
bool checksum_block_avx2(std::uint32_t& sum, const unsigned char* data, std::size_t& first_bad) {
    alignas(32) __m256i w[4][24];
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 3; ++c) {
            __m256i rows[8];
            for (int i = 0; i < 8; ++i)
                rows[i] = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(data + (8 * v + i) * run_bytes + 32 * c));
            transpose8(rows);
            for (int m = 0; m < 8; ++m) w[v][8 * c + m] = rows[m];
        }

    alignas(32) std::uint32_t g[run_count], any[run_count], start[run_count], end[run_count];
    for (int v = 0; v < 4; ++v) {
        __m256i gv, av;
        run_sums(w[v], gv, av);
        _mm256_store_si256(reinterpret_cast<__m256i*>(g + 8 * v), gv);
        _mm256_store_si256(reinterpret_cast<__m256i*>(any + 8 * v), av);
    }

    // Predicted starts. A residue of 0 is read as 0xFFFFFF: without a carry a
    // state that is not 0 never becomes 0, and it stays 0 only over zeros.
    std::uint32_t state = sum;
    start[0] = state;
    for (std::size_t k = 0; k + 1 < run_count; ++k) {
        std::uint32_t next = (state == modulus ? 0 : state) + (g[k] == modulus ? 0 : g[k]);
        if (next >= modulus) next -= modulus;
        if (next == 0 && !(state == 0 && any[k] == 0)) next = modulus;
        start[k + 1] = state = next;
    }

    __m256i r[4];
    for (int v = 0; v < 4; ++v)
        r[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(start + 8 * v));
    run_chains(w, r);
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(modulus));
    for (int v = 0; v < 4; ++v)
        _mm256_store_si256(reinterpret_cast<__m256i*>(end + 8 * v), _mm256_and_si256(r[v], mask));

    for (std::size_t k = 0; k + 1 < run_count; ++k)
        if (end[k] != start[k + 1]) {
            sum = end[k];
            first_bad = k + 1;
            return false;
        }
    sum = end[run_count - 1];
    return true;
}

} // namespace

// How many blocks to leave to the scalar kernel after a failed prediction
// doubles with each failure and resets on success. It is kept in `b` across
// calls, since the callers feed one stream a buffer at a time.
std::uint32_t
checksum_avx2(std::uint32_t sum, const unsigned char* data, std::size_t n, checksum_backoff& b) {
    unsigned& backoff = b.backoff;
    unsigned& skip = b.skip;
    sum &= modulus;
    while (n >= block_bytes) {
        if (skip > 0) {
            // The blocks left to the scalar kernel, in one call.
            const std::size_t blocks = std::min<std::size_t>(skip, n / block_bytes);
            sum = checksum_scalar(sum, data, blocks * block_bytes);
            skip -= static_cast<unsigned>(blocks);
            data += blocks * block_bytes;
            n -= blocks * block_bytes;
            continue;
        }
        std::size_t first_bad = 0;
        if (checksum_block_avx2(sum, data, first_bad)) {
            backoff = 0;
        } else {
            sum = checksum_scalar(
                sum, data + first_bad * run_bytes, block_bytes - first_bad * run_bytes);
            backoff = backoff == 0                     ? 1
                      : backoff < checksum_max_backoff ? 2 * backoff
                                                       : checksum_max_backoff;
            skip = backoff;
        }
        data += block_bytes;
        n -= block_bytes;
    }
    return checksum_scalar(sum, data, n);
}
