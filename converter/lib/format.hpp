// The six-bit group code and the 24-bit rotating checksum.
//
// Three bytes travel as four characters, each 0x20 plus six bits:
//
//   b1 = AAaaaaaa   b2 = BBbbbbbb   b3 = CCcccccc
//   c1 = 0x20 + aaaaaa
//   c2 = 0x20 + bbbbbb          (0x60 when b2 is absent)
//   c3 = 0x20 + cccccc          (0x60 when b3 is absent)
//   c4 = 0x20 + CCBBAA          (an absent byte counts as 11)
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int absent = -1; // a missing second or third byte; also end of file
inline constexpr int absent_marker = 0x60;
inline constexpr int group_chars = 4;
inline constexpr int group_bytes = 3;
inline constexpr int line_groups = 16;
inline constexpr int line_chars = line_groups * group_chars; // 64
inline constexpr int line_bytes = line_groups * group_bytes; // 48
inline constexpr std::uint32_t checksum_mask = 0xFFFFFF;

struct group {
    char c[group_chars];
};
struct unpacked {
    int b1, b2, b3;
};

// b2 and b3 may be `absent` (b3 is then absent whenever b2 is).
inline group pack_group(int b1, int b2, int b3) {
    const unsigned h1 = static_cast<unsigned>(b1) >> 6 & 3;
    const unsigned h2 = b2 == absent ? 3 : static_cast<unsigned>(b2) >> 6 & 3;
    const unsigned h3 = b3 == absent ? 3 : static_cast<unsigned>(b3) >> 6 & 3;
    return {{static_cast<char>(0x20 + (b1 & 0x3F)),
             static_cast<char>(b2 == absent ? absent_marker : 0x20 + (b2 & 0x3F)),
             static_cast<char>(b3 == absent ? absent_marker : 0x20 + (b3 & 0x3F)),
             static_cast<char>(0x20 + (h1 | h2 << 2 | h3 << 4))}};
}

// Works on any four character codes; characters outside the alphabet give
// values outside 0..255, which are returned unchanged.
inline unpacked unpack_group(int c1, int c2, int c3, int c4) {
    // Unsigned, so that a negative k shifts with defined wrap-around.
    const unsigned k = static_cast<unsigned>(c4 - 0x20);
    return {(c1 - 0x20) + static_cast<int>(k << 6 & 0xC0),
            c2 == absent_marker ? absent : (c2 - 0x20) + static_cast<int>(k << 4 & 0xC0),
            c3 == absent_marker ? absent : (c3 - 0x20) + static_cast<int>(k << 2 & 0xC0)};
}

// One step: rotate left by one within 24 bits, then add the byte.
inline std::uint32_t checksum_step(std::uint32_t sum, unsigned byte) {
    sum = (sum << 1 & checksum_mask) | sum >> 23;
    return (sum + (byte & 0xFF)) & checksum_mask;
}

// Folds one value into the checksum; negative values (absent) add nothing.
inline void add_checksum(std::uint32_t& sum, int value) {
    if (value >= 0) sum = checksum_step(sum, static_cast<unsigned>(value));
}
