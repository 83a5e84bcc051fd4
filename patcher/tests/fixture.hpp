// A stand-in for the driver's COM file: varied bytes everywhere, with the three
// size words set as a test needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline void put_word(std::string& image, std::size_t offset, std::uint16_t value) {
    image[offset] = static_cast<char>(value & 0xFF);
    image[offset + 1] = static_cast<char>(value >> 8);
}

inline std::uint16_t get_word(const std::string& image, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(image[offset]) |
                                      static_cast<unsigned char>(image[offset + 1]) << 8);
}

inline std::string driver_image(std::uint16_t sectors,
                                std::uint16_t copy,
                                std::uint16_t paragraphs,
                                std::size_t length = 400) {
    std::string image(length, '\0');
    for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<char>((i * 73 + 11) & 0xFF);
    if (length >= 32) put_word(image, 30, sectors);
    if (length >= 69) put_word(image, 67, copy);
    if (length >= 282) put_word(image, 280, paragraphs);
    return image;
}

inline std::string driver_of_k(int k) {
    const auto s = static_cast<std::uint16_t>(2 * k);
    return driver_image(s, s, static_cast<std::uint16_t>(s * 32));
}

// True when only the bytes of the four patched fields may differ.
inline bool same_outside_fields(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool field =
            i == 30 || i == 31 || i == 67 || i == 68 || i == 69 || i == 280 || i == 281;
        if (!field && a[i] != b[i]) return false;
    }
    return true;
}
