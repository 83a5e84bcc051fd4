// AVX2 kernels; this file alone is compiled with -mavx2 and is only called
// when the CPU has it.
#include "kernels.hpp"

#include <immintrin.h>

namespace {

// 24 bytes, 12 in each 128-bit lane, spread to one group per 32-bit word:
//   word = b1 | b2 << 8 | b3 << 16
inline __m256i load_groups(const unsigned char* p) {
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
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

void pack_lines_avx2(const unsigned char* src, std::size_t lines, char* dst) {
    for (std::size_t l = 0; l < lines; ++l, src += 48, dst += 65) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), pack8(load_groups(src)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), pack8(load_groups(src + 24)));
        dst[64] = '\n';
    }
}

std::size_t unpack_groups_avx2(const unsigned char* src, std::size_t limit, unsigned char* dst) {
    std::size_t g = 0;
    for (; limit - g >= 8; g += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * g));
        // x = c - 0x20 lies in 0..0x3F exactly for the characters 0x20..0x5F.
        const __m256i x = _mm256_sub_epi8(v, _mm256_set1_epi8(0x20));
        if (!_mm256_testz_si256(x, _mm256_set1_epi8(static_cast<char>(0xC0)))) break;
        // Per word x1 | x2 << 8 | x3 << 16 | k << 24: k's bit pairs go on top
        // of x1, x2, x3.
        const __m256i t1 = _mm256_and_si256(_mm256_srli_epi32(x, 18), _mm256_set1_epi32(0x0000C0));
        const __m256i t2 = _mm256_and_si256(_mm256_srli_epi32(x, 12), _mm256_set1_epi32(0x00C000));
        const __m256i t3 = _mm256_and_si256(_mm256_srli_epi32(x, 6), _mm256_set1_epi32(0xC00000));
        const __m256i low = _mm256_and_si256(x, _mm256_set1_epi32(0x3F3F3F));
        const __m256i words = _mm256_or_si256(_mm256_or_si256(low, t1), _mm256_or_si256(t2, t3));
        const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                                 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i bytes = _mm256_shuffle_epi8(words, squeeze);
        unsigned char* out = dst + 3 * g;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(bytes, 1));
    }
    return g + unpack_groups_scalar(src + 4 * g, limit - g, dst + 3 * g);
}
