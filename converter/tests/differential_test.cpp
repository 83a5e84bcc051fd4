// Holds the fast decoder and encoder equal to the literal reference on inputs
// of every sort, well-formed or not: output bytes, messages and status alike.
#include "decode.hpp"
#include "encode.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Damage of the kinds a text meets in the wild: flipped, lost or extra
// characters, DOS line ends, stray control characters, empty lines.
std::string mutate(std::mt19937_64& rng, std::string text) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = rng() % text.size();
        switch (rng() % 8) {
        case 0:
            text[at] = static_cast<char>(rng());
            break;
        case 1:
            text.erase(at, 1 + rng() % 3);
            break;
        case 2:
            text.insert(at, 1, '\r');
            break;
        case 3:
            text.insert(at, 1, '\n');
            break;
        case 4:
            text.insert(at, "\n\n");
            break;
        case 5:
            text.insert(at, 1, static_cast<char>(rng() % 0x20));
            break;
        case 6:
            text[at] = '`';
            break;
        default:
            text.resize(at);
            break;
        }
    }
    return text;
}

// Characters drawn mostly from the alphabet, with controls and high bytes mixed in.
std::string noise(std::mt19937_64& rng, std::size_t n) {
    std::string s(n, ' ');
    for (auto& c : s) {
        const auto r = rng() % 100;
        c = static_cast<char>(r < 80 ? 0x20 + rng() % 0x41 : r < 95 ? rng() % 0x20 : rng());
    }
    return s;
}

TEST(Differential, DecoderEqualsReferenceOnDamagedText) {
    std::mt19937_64 rng(2024);
    for (int i = 0; i < 3000; ++i) {
        const std::string data =
            structured_bytes(rng, rng() % 600, static_cast<int>(rng() % structured_kinds));
        std::string text = reference_encode(data).output;
        if (i % 3 == 0) text = with_crlf(text);
        const std::string damaged = mutate(rng, text);
        ASSERT_EQ(run_decode(damaged), reference_decode(damaged)) << "case " << i;
    }
}

TEST(Differential, DecoderEqualsReferenceOnNoise) {
    std::mt19937_64 rng(77);
    for (int i = 0; i < 2000; ++i) {
        const std::string text = noise(rng, rng() % 400);
        ASSERT_EQ(run_decode(text), reference_decode(text)) << "case " << i;
    }
}

TEST(Differential, LargeTextsAcrossBlockBoundaries) {
    // Sizes around the converters' block lengths, damaged near the boundaries.
    std::mt19937_64 rng(9);
    for (std::size_t blocks : {1, 2}) {
        for (long delta : {-49L, -48L, -1L, 0L, 1L, 47L}) {
            const std::size_t n =
                static_cast<std::size_t>(static_cast<long>(blocks * encode_block_bytes) + delta);
            const std::string data =
                structured_bytes(rng, n, static_cast<int>(blocks + 3) % structured_kinds);
            const auto enc = run_encode(data);
            ASSERT_EQ(enc, reference_encode(data)) << n;
            ASSERT_EQ(run_decode(enc.output).output, data) << n;
            // A damage straddling the decoder's block boundary.
            std::string text = with_crlf(enc.output);
            for (std::size_t at = decode_block_bytes - 3;
                 at < decode_block_bytes + 3 && at < text.size();
                 ++at) {
                const std::string damaged =
                    text.substr(0, at) + (rng() % 2 ? '\r' : '\n') + text.substr(at);
                ASSERT_EQ(run_decode(damaged), reference_decode(damaged)) << n << " at " << at;
            }
        }
    }
}

} // namespace
