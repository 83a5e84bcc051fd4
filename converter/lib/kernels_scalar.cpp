#include "checksum_route.hpp"
#include "kernels.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

// The state is kept with the checksum in its low 24 bits and anything above:
// carries only run upwards, so the low 24 bits stay exact, and bit 23 is the
// bit the rotation brings round to bit 0:
//
//   r' = (r + byte) + r + bit23(r)      (then keep the low 24 bits)
//
// On x86-64 the bit test and the second add go through the carry flag (bt,
// adc) while r + byte is formed beside them, so a step costs two dependent
// instructions.
namespace {

inline std::uint32_t chain_step(std::uint32_t r, unsigned char byte) {
    std::uint32_t t = r + byte;
#if defined(__x86_64__) && defined(__GNUC__)
    asm("bt $23, %1\n\tadc %1, %0" : "+r"(t) : "r"(r) : "cc");
#else
    t += r + (r >> 23 & 1);
#endif
    return t;
}

} // namespace

std::uint32_t checksum_chain(std::uint32_t sum, const unsigned char* data, std::size_t n) {
    std::uint32_t r = sum;
    for (std::size_t i = 0; i < n; ++i) r = chain_step(r, data[i]);
    return r & 0xFFFFFF;
}

// The walker: eight bytes at a time, still exact.
//
// Rotating left by one within 24 bits is doubling modulo M = 2^24 - 1, so a
// step c' = rot(c) + b is c' = 2c + b (mod M) unless the add carries out of
// bit 23, which then costs exactly one less. Over eight bytes without such a
// carry:
//
//   c8 = 2^8 * c0 + B (mod M),   B = 128 b1 + 64 b2 + ... + 2 b7 + b8
//
// which is one shift, one add and a fold per group. The residue, folded into
// 0..M, is the state itself: 0 and M are the same residue, but without a
// carry a state becomes 0 only from 0 over zero bytes, where the fold of a
// sum of terms that are not negative gives 0 too.
//
// A carry at step i needs ones in bits 7..22 of the state just before it,
// so ones in bits 8..15 of c0. It leaves a state of at most 254; the 8 - i
// steps left then bring it to at most 254 * 2^(8-i) + 255 * (2^(8-i) - 1),
// and the prediction without the carry is 2^(8-i) above that: below 65026.
// A group whose start lacks those ones or whose prediction is larger cannot
// carry; one in about 520 random groups passes both tests, and goes byte by
// byte.
//
// After a carry the state is at most 254, and the next 15 bytes keep it
// below 2^24 without another: it is then exactly 2^15 c + the bytes weighed
// 2^14 .. 2^0, with no fold.
namespace {

inline std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
}

inline void store_le64(unsigned char* p, std::uint64_t x) {
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    std::memcpy(p, &x, sizeof x);
}

// B of the eight bytes at p. Pairs first, 2 b1 + b2 in each 16-bit field
// (at most 765), then one multiply stacks the four fields with their
// weights in bits 48..63; the fields' partial products below stay under 2^47
// and carry nothing into them:
//
//   v = [2b7+b8 | 2b5+b6 | 2b3+b4 | 2b1+b2]     (16-bit fields, b1 lowest)
//   v * (64 << 48 | 16 << 32 | 4 << 16 | 1) >> 48 = B
inline std::uint32_t weigh8(const unsigned char* p) {
    const std::uint64_t x = load_le64(p);
    constexpr std::uint64_t low_bytes = 0x00FF00FF00FF00FF;
    const std::uint64_t v = ((x & low_bytes) << 1) + (x >> 8 & low_bytes);
    std::uint64_t weights = 0x0040001000040001;
#if defined(__GNUC__)
    // Hidden from the optimiser, which would otherwise turn the one multiply
    // into three shifts and three adds.
    asm("" : "+r"(weights));
#endif
    return static_cast<std::uint32_t>(v * weights >> 48);
}

// The 15 bytes at p weighed 2^14 .. 2^0: the first eight shifted up by
// seven, and the eight from p[7], less the p[7] counted twice.
inline std::uint32_t weigh15(const unsigned char* p) {
    return (weigh8(p) << 7) + weigh8(p + 7) - (std::uint32_t{p[7]} << 7);
}

inline std::uint32_t rotate24(std::uint32_t x, unsigned r) {
    return r == 0 ? x : ((x << r) | (x >> (24 - r))) & 0xFFFFFF;
}

} // namespace

namespace {

// A group the filter let through, byte by byte; after a carry, its 15 bytes
// in one step, and where carries come as often as they can (the byte after
// the 15 carries again) the next such round at once. Returns where the walk
// goes on. Apart from the walker's loop, which keeps its registers so.
[[gnu::noinline]] const unsigned char* walk_group(std::uint32_t& sum,
                                                  const unsigned char* data,
                                                  const unsigned char* last,
                                                  unsigned& risky) {
    constexpr std::uint32_t m = 0xFFFFFF;
    std::uint32_t state = sum;
    const unsigned char* const end = data + 8;
    std::uint32_t r;
    do {
        r = ((state << 1 & m) | state >> 23) + *data++;
        state = r & m;
    } while (r <= m && data < end);
    while (r > m && last - data >= 16) {
        state = (state << 15) + weigh15(data);
        r = ((state << 1 & m) | state >> 23) + data[15];
        state = r & m;
        data += 16;
        ++risky;
    }
    sum = state;
    return data;
}

} // namespace

std::uint32_t
checksum_walk(std::uint32_t sum, const unsigned char* data, std::size_t n, unsigned& flagged) {
    constexpr std::uint32_t m = 0xFFFFFF;
    // `state` is the checksum; `residue` equals it modulo M but is left
    // unfolded (below 2^24 + 2^9), which keeps a fold off the chain. The
    // count is kept apart from the caller's, which the bytes might alias.
    std::uint32_t state = sum & m, residue = state;
    unsigned risky = 0;
    const unsigned char* const last = data + n;
    while (last - data >= 8) {
        const std::uint64_t u = (std::uint64_t{residue} << 8) + weigh8(data);
        const auto s = static_cast<std::uint32_t>((u & m) + (u >> 24));
        const std::uint32_t folded = (s & m) + (s >> 24); // in 0..M
        if (folded < 65026 && (state & 0xFF00) == 0xFF00) {
            ++risky;
            data = walk_group(state, data, last, risky);
            residue = state;
            continue;
        }
        residue = s;
        state = folded;
        data += 8;
    }
    flagged += risky;
    return checksum_chain(state, data, static_cast<std::size_t>(last - data));
}

// Runs of one byte value v > 0. A carry leaves rot(c) + v - 2^24, below v.
// Carry-free, n more bytes take a state p to 2^n (p + v) - v (mod M), and
// the next carry comes at the first step t where 2^t (p + v) mod M lies in
// v + 1 .. 2v. For p in 1 .. v - 1 that is t = 24, and the carry leaves
// p - 1; from 0 it is t = 25 (the first step from 0 cannot carry), leaving
// v - 1. After its first carry the run therefore cycles: down by one every
// 24 bytes to 0, then 25 bytes back to v - 1, a round of 24 v + 1 bytes.
// The first carry comes within 25 bytes or never (the rotation repeats
// every 24 steps, and without carries so does the state); those bytes go
// one by one. Zeros only rotate the state.
std::uint32_t checksum_repeat(std::uint32_t sum, unsigned char v, std::size_t n) {
    constexpr std::uint32_t m = 0xFFFFFF;
    std::uint32_t state = sum & m;
    if (v == 0) return rotate24(state, static_cast<unsigned>(n % 24));
    std::size_t left = n;
    // One step, true if it carried.
    const auto step = [&] {
        const std::uint32_t r = ((state << 1 & m) | state >> 23) + v;
        state = r & m;
        --left;
        return r > m;
    };
    bool carried = false;
    for (int t = 0; t < 26 && left > 0 && !carried; ++t) carried = step();
    if (left == 0) return state;
    if (!carried) {
        // Never again: the state repeats every 24 bytes.
        left %= 24;
        while (left > 0) step();
        return state;
    }
    std::size_t p = state;
    const std::size_t round = 24 * std::size_t{v} + 1;
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t down = std::min(p, left / 24);
        p -= down;
        left -= 24 * down;
        if (p > 0 || left < 25) break;
        left = (left - 25) % round;
        p = v - 1u;
    }
    state = static_cast<std::uint32_t>(p);
    // Fewer bytes than the next carry needs.
    while (left > 0) step();
    return state;
}

std::size_t same_bytes(const unsigned char* data, std::size_t n) {
    const std::uint64_t pattern = data[0] * std::uint64_t{0x0101010101010101};
    std::size_t i = 0;
    for (; n - i >= 32; i += 32) {
        std::uint64_t x[4];
        std::memcpy(x, data + i, sizeof x);
        if (((x[0] ^ pattern) | (x[1] ^ pattern) | (x[2] ^ pattern) | (x[3] ^ pattern)) != 0) break;
    }
    while (i < n && data[i] == data[0]) ++i;
    return i;
}

std::uint32_t checksum_scalar(std::uint32_t sum, const unsigned char* data, std::size_t n) {
    // The walker is this set's linear kernel too.
    checksum_route route;
    return checksum_routed(
        sum, data, n, route, [](std::uint32_t& s, const unsigned char* p, unsigned& flagged) {
            s = checksum_walk(s, p, route_block, flagged);
            return route_block;
        });
}

// The bytes are added up by their position modulo 24, whose weights repeat
// (2^24 = 1 modulo M): 24 bytes at a time as three words, each word's even
// and odd bytes apart in 16-bit fields, which 256 rounds cannot overflow.
checksum_span checksum_measure(const unsigned char* data, std::size_t n) {
    constexpr std::uint64_t m = 0xFFFFFF;
    constexpr std::uint64_t low_bytes = 0x00FF00FF00FF00FF;
    std::uint64_t by_position[24] = {};
    std::uint64_t any = 0;
    std::size_t i = 0;
    while (n - i >= 24) {
        std::uint64_t even[3] = {}, odd[3] = {};
        const std::size_t rounds = std::min<std::size_t>((n - i) / 24, 256);
        for (std::size_t r = 0; r < rounds; ++r, i += 24) {
            for (int w = 0; w < 3; ++w) {
                const std::uint64_t x = load_le64(data + i + 8 * w);
                any |= x;
                even[w] += x & low_bytes;
                odd[w] += x >> 8 & low_bytes;
            }
        }
        for (int w = 0; w < 3; ++w)
            for (int f = 0; f < 4; ++f) {
                by_position[8 * w + 2 * f] += even[w] >> 16 * f & 0xFFFF;
                by_position[8 * w + 2 * f + 1] += odd[w] >> 16 * f & 0xFFFF;
            }
    }
    for (std::size_t p = 0; i < n; ++i, ++p) {
        by_position[p] += data[i];
        any |= data[i];
    }
    // Position r weighs 2^((n - 1 - r) mod 24); each product stays below 2^48.
    std::uint64_t weight = 0;
    for (unsigned r = 0; r < 24; ++r) {
        const unsigned shift = static_cast<unsigned>((n + 23 - r) % 24);
        weight += (by_position[r] % m) << shift;
    }
    while (weight > m) weight = (weight & m) + (weight >> 24);
    checksum_span span;
    span.weight = static_cast<std::uint32_t>(weight == m ? 0 : weight);
    span.shift = static_cast<std::uint8_t>(n % 24);
    span.nonzero = any != 0;
    return span;
}

// The state's residue moved by the span. Without a carry a state becomes 0
// only from 0 over zeros, so a residue of 0 is otherwise the state M.
std::uint32_t checksum_predict(std::uint32_t start, const checksum_span& span) {
    constexpr std::uint32_t m = 0xFFFFFF;
    std::uint32_t r = start & m;
    if (r == m) r = 0;
    if (span.shift != 0) r = ((r << span.shift) | (r >> (24 - span.shift))) & m;
    std::uint32_t next = r + span.weight;
    if (next >= m) next -= m;
    if (next == 0 && !((start & m) == 0 && !span.nonzero)) next = m;
    return next;
}

// Two groups per 64-bit word: their six bytes spread to 32 bits each, the
// top two bits of each byte gathered by one multiply whose partial products
// all land on bits of their own, so nothing carries:
//
//   per 32 bits:  b1 | b2 << 8 | b3 << 16
//   t = that >> 6 & 0x030303             (AA at bit 0, BB at 8, CC at 16)
//   t * (1 << 24 | 1 << 18 | 1 << 12) & 0x3F000000 = CCBBAA << 24
//
// Reads up to 2 bytes past the last line.
void pack_lines_scalar(const unsigned char* src, std::size_t lines, char* dst, bool crlf) {
    auto* out = reinterpret_cast<unsigned char*>(dst);
    for (std::size_t l = 0; l < lines; ++l) {
        for (int pair = 0; pair < 8; ++pair, src += 6, out += 8) {
            const std::uint64_t x = load_le64(src);
            const std::uint64_t y = (x & 0xFFFFFF) | (x & 0xFFFFFF000000) << 8;
            const std::uint64_t t = y >> 6 & 0x0003030300030303;
            const std::uint64_t chars =
                (y & 0x003F3F3F003F3F3F) | (t * 0x1041000 & 0x3F0000003F000000);
            store_le64(out, chars + 0x2020202020202020);
        }
        if (crlf) *out++ = '\r';
        *out++ = '\n';
    }
}

namespace {

// One group at a time, stopping at the first that leaves the alphabet.
std::size_t unpack_each_group(const unsigned char* src, std::size_t limit, unsigned char* dst) {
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

} // namespace

// Two groups per 64-bit word. With bit 7 of every byte set first, subtracting
// 0x20 from each byte borrows from no other, and a character lies in
// 0x20..0x5F exactly when its byte then reads 10xxxxxx. Each group's k then
// goes to bits 6, 12 and 18 by one multiply, as in the vector kernel:
//
//   per 32 bits:  x1 | x2 << 8 | x3 << 16 | k << 24
//   k * (1 << 6 | 1 << 12 | 1 << 18) & 0xC0C0C0: the top bits of b1, b2, b3
std::size_t unpack_groups_scalar(const unsigned char* src, std::size_t limit, unsigned char* dst) {
    constexpr std::uint64_t top = 0x8080808080808080, bias = 0x2020202020202020;
    std::size_t g = 0;
    for (; limit - g >= 2; g += 2, src += 8, dst += 6) {
        const std::uint64_t c = load_le64(src);
        const std::uint64_t x = (c | top) - bias;
        if ((c & top) != 0 || (x & 0xC0C0C0C0C0C0C0C0) != top) break;
        const std::uint64_t k = x >> 24 & 0x0000003F0000003F;
        const std::uint64_t w = (x & 0x003F3F3F003F3F3F) | (k * 0x41040 & 0x00C0C0C000C0C0C0);
        // The two groups' three bytes side by side; the two above are junk.
        store_le64(dst, (w & 0xFFFFFF) | (w >> 8 & 0xFFFFFF000000));
    }
    return g + unpack_each_group(src, limit - g, dst);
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
