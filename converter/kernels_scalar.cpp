#include "kernels.hpp"

// The state is kept with the checksum in its low 24 bits and anything above:
// carries only run upwards, so the low 24 bits stay exact, and bit 23 is the
// bit the rotation brings round to bit 0:
//
//   r' = (r + byte) + r + bit23(r)      (then keep the low 24 bits)
//
// On x86-64 the bit test and the second add go through the carry flag (bt,
// adc) while r + byte is formed beside them, so a step costs two dependent
// instructions.
std::uint32_t checksum_scalar(std::uint32_t sum, const unsigned char* data, std::size_t n) {
    std::uint32_t r = sum;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t t = r + data[i];
#if defined(__x86_64__) && defined(__GNUC__)
        asm("bt $23, %1\n\tadc %1, %0" : "+r"(t) : "r"(r) : "cc");
#else
        t += r + (r >> 23 & 1);
#endif
        r = t;
    }
    return r & 0xFFFFFF;
}

void pack_lines_scalar(const unsigned char* src, std::size_t lines, char* dst) {
    for (std::size_t l = 0; l < lines; ++l) {
        for (int g = 0; g < 16; ++g, src += 3, dst += 4) {
            const unsigned b1 = src[0], b2 = src[1], b3 = src[2];
            dst[0] = static_cast<char>(0x20 + (b1 & 0x3F));
            dst[1] = static_cast<char>(0x20 + (b2 & 0x3F));
            dst[2] = static_cast<char>(0x20 + (b3 & 0x3F));
            dst[3] = static_cast<char>(0x20 + (b1 >> 6 | b2 >> 6 << 2 | b3 >> 6 << 4));
        }
        *dst++ = '\n';
    }
}

std::size_t unpack_groups_scalar(const unsigned char* src, std::size_t limit, unsigned char* dst) {
    std::size_t g = 0;
    for (; g < limit; ++g, src += 4, dst += 3) {
        const unsigned x1 = src[0] - 0x20u, x2 = src[1] - 0x20u, x3 = src[2] - 0x20u;
        const unsigned k = src[3] - 0x20u;
        // Inside the alphabet every x lies in 0..0x3F; anything else wraps above.
        if ((x1 | x2 | x3 | k) > 0x3F) break;
        dst[0] = static_cast<unsigned char>(x1 | (k << 6 & 0xC0));
        dst[1] = static_cast<unsigned char>(x2 | (k << 4 & 0xC0));
        dst[2] = static_cast<unsigned char>(x3 | (k << 2 & 0xC0));
    }
    return g;
}

std::size_t unpack_lines_scalar(const unsigned char* src,
                                std::size_t n,
                                std::size_t max_lines,
                                unsigned char* dst,
                                std::size_t& lines) {
    std::size_t pos = 0;
    for (lines = 0; lines < max_lines; ++lines, dst += 48) {
        const std::size_t p = pos + line_end_at(src, pos, n);
        if (n - p < 64 || unpack_groups_scalar(src + p, 16, dst) < 16) break;
        pos = p + 64;
    }
    return pos;
}
