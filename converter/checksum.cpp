#include "format.hpp"

// The state is kept shifted left by 8 (checksum in bits 31..8, zeros below), so
// the 24-bit rotation is a 32-bit doubling, with the bit that falls off the top
// put back at bit 8, and the byte's add wraps at bit 31 by itself:
//
//   s = [c23 c22 ... c0][00000000]
//   s << 1             = [c22 ... c0 0][00000000]
//   + (s >> 31) << 8   = [c22 ... c0 c23][00000000]
std::uint32_t checksum_scalar(std::uint32_t sum, const unsigned char* data, std::size_t n) {
    std::uint32_t s = sum << 8;
    for (std::size_t i = 0; i < n; ++i) s = (s << 1) + (s >> 31 << 8) + (std::uint32_t{data[i]} << 8);
    return s >> 8;
}

std::uint32_t checksum_block(std::uint32_t sum, const unsigned char* data, std::size_t n) {
    return checksum_scalar(sum, data, n);
}
