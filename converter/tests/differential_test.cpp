// Holds the fast decoder and encoder equal to the literal reference on inputs
// of every sort, well-formed or not: output bytes, messages and status alike.
#include "chunked.hpp"
#include "codec_flags.hpp"
#include "decode.hpp"
#include "encode.hpp"
#include "harness.hpp"
#include "process.hpp"
#include "shared_chunked.hpp"
#include "tepsal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// The conversions shared among several threads give exactly what the codec
// gives alone: the same text, bytes, sums and status, whatever the damage
// and wherever the chunks are cut.
namespace {

constexpr unsigned pool_sizes[] = {2, 3, 5};

// A text of `lines` full lines of data of the given kind, in either form.
std::string long_text(std::mt19937_64& rng, std::size_t lines, int kind, bool crlf) {
    const std::string text = reference_encode(structured_bytes(rng, lines * 48 + 7, kind)).output;
    return crlf ? with_crlf(text) : text;
}

// Random cuts, empty and one-character chunks among them.
chunk_sizes random_cuts(std::mt19937_64& rng, std::size_t total) {
    chunk_sizes sizes;
    for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i)
        sizes.push_back(rng() % 4 == 0 ? rng() % 2 : rng() % (total + 1));
    return sizes;
}

TEST(Shared, EncodingEqualsTheCodecAlone) {
    std::mt19937_64 rng(31);
    for (unsigned threads : pool_sizes) {
        worker_pool pool;
        pool.start(threads);
        for (int i = 0; i < 300; ++i) {
            const std::size_t n = i < 60 ? static_cast<std::size_t>(i) * 47 : rng() % 20000;
            const std::string data =
                structured_bytes(rng, n, static_cast<int>(rng() % structured_kinds));
            const chunk_sizes cuts = random_cuts(rng, n);
            const unsigned flags =
                (i % 2 != 0 ? TEPSAL_CRLF : 0u) | (i % 3 == 0 ? TEPSAL_SCALAR : 0u);
            const std::size_t task_lines = 1 + rng() % 3;
            ASSERT_EQ(encode_shared_chunked(pool, data, cuts, flags, task_lines),
                      encode_chunked(data, cuts, flags))
                << threads << " threads, case " << i;
        }
    }
}

TEST(Shared, DecodingEqualsTheCodecAloneOnDamagedTexts) {
    std::mt19937_64 rng(32);
    for (unsigned threads : pool_sizes) {
        worker_pool pool;
        pool.start(threads);
        for (int i = 0; i < 400; ++i) {
            std::string text =
                long_text(rng, rng() % 300, static_cast<int>(rng() % structured_kinds), i % 3 == 0);
            if (i % 4 != 0) text = mutate(rng, text);
            if (i % 9 == 0) text = noise(rng, rng() % 5000);
            const chunk_sizes cuts = random_cuts(rng, text.size());
            const unsigned flags = i % 5 == 0 ? TEPSAL_SCALAR : 0u;
            const chunked shared = decode_shared_chunked(pool, text, cuts, flags, 1 + rng() % 4);
            ASSERT_EQ(shared, decode_chunked(text, cuts, flags))
                << threads << " threads, case " << i;
            ASSERT_EQ(reference_difference(text, shared), "") << threads << " threads, case " << i;
        }
    }
}

// Damage after many good lines: at the lines where one worker's run ends and
// the next one's begins, and inside them, of every kind the codec meets.
TEST(Shared, DecodingIrregularAfterManyGoodLines) {
    const std::string damages[] = {
        "\x01",
        "\r",
        "\n",
        "\n\n",
        "`",
        "\x7f",
        "\xff",
        "A",
        "\r\r\n",
        " ",
    };
    std::mt19937_64 rng(33);
    worker_pool pool;
    pool.start(4);
    for (bool crlf : {false, true}) {
        const std::string text = long_text(rng, 240, 0, crlf);
        const std::size_t stride = crlf ? 66 : 65;
        // 240 lines in 4 runs of 60 (one line on its own first, for the line
        // that has no line end before it).
        for (std::size_t line : {1, 2, 30, 60, 61, 62, 120, 121, 180, 239, 240}) {
            for (std::size_t within :
                 {std::size_t{0}, std::size_t{1}, stride - 1, std::size_t{17}}) {
                for (const std::string& damage : damages) {
                    const std::size_t at = std::min(text.size(), line * stride - 1 + within);
                    for (bool replace : {false, true}) {
                        std::string damaged = text;
                        if (replace)
                            damaged.replace(at, damage.size(), damage);
                        else
                            damaged.insert(at, damage);
                        const chunked shared = decode_shared_chunked(pool, damaged, {}, 0, 1);
                        ASSERT_EQ(shared, decode_chunked(damaged, {}, 0))
                            << "line " << line << " +" << within << " damage " << int(damage[0]);
                        ASSERT_EQ(reference_difference(damaged, shared), "") << "line " << line;
                    }
                }
            }
        }
        // A line short by a character, and the text cut there.
        for (std::size_t line : {3, 60, 61, 200}) {
            std::string shorter = text;
            shorter.erase(line * stride + 10, 1);
            ASSERT_EQ(decode_shared_chunked(pool, shorter, {}, 0, 1),
                      decode_chunked(shorter, {}, 0));
            const std::string cut = text.substr(0, line * stride + 10);
            ASSERT_EQ(decode_shared_chunked(pool, cut, {}, 0, 1), decode_chunked(cut, {}, 0));
        }
    }
}

// Every cut of a text into two chunks, with runs shared at every line.
TEST(Shared, DecodingCutAtEverySplit) {
    std::mt19937_64 rng(34);
    worker_pool pool;
    pool.start(3);
    for (bool crlf : {false, true}) {
        const std::string text = long_text(rng, 12, 4, crlf);
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            ASSERT_EQ(decode_shared_chunked(pool, text, {cut}, 0, 1),
                      decode_chunked(text, {cut}, 0))
                << "cut at " << cut;
    }
}

// The whole program with TEPSAL_THREADS forcing the count, its blocks and
// stages as it runs them: the literal reference's bytes, messages and status.
class ForcedThreads : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { set_environment("TEPSAL_THREADS", GetParam()); }
    void TearDown() override { set_environment("TEPSAL_THREADS", nullptr); }
};

TEST_P(ForcedThreads, ConversionsEqualTheReference) {
    std::mt19937_64 rng(35);
    for (int i = 0; i < 24; ++i) {
        // Around the shared blocks' length, and well inside it.
        const std::size_t n =
            i % 3 == 0 ? shared_encode_block_bytes - 48 + rng() % 97 : 30000 + rng() % 300000;
        const std::string data = structured_bytes(rng, n, i % structured_kinds);
        const reference_result enc = run_encode(data);
        ASSERT_EQ(enc, reference_encode(data)) << "case " << i;
        std::string text = i % 2 == 0 ? with_crlf(enc.output) : enc.output;
        if (i % 4 != 0) text = mutate(rng, text);
        ASSERT_EQ(run_decode(text), reference_decode(text)) << "case " << i;
        if (i % 6 == 1) {
            ASSERT_EQ(run_decode_piped(text, rng(), reading::automatic), reference_decode(text));
            ASSERT_EQ(run_encode_piped(data, rng(), reading::automatic), enc);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ForcedThreads, ::testing::Values("1", "2", "3", "7"));

TEST(ThreadCount, IsForcedOnlyByANumberFromOne) {
    const char* const before = std::getenv("TEPSAL_THREADS");
    const std::string kept = before != nullptr ? before : "";
    set_environment("TEPSAL_THREADS", nullptr);
    const unsigned chosen = converter_threads(true), chosen_for_pipe = converter_threads(false);
    struct {
        const char* value;
        unsigned threads; // 0: the choice made without it
    } const cases[] = {
        {"1", 1},
        {"3", 3},
        {"007", 7},
        {"64", 64},
        {"65", 64}, // more would gain nothing
        {"4294967295", 64},
        // Not a number from 1 on: as if unset, not a count read out of it.
        {"", 0},
        {"0", 0},
        {"-1", 0},
        {"-0", 0},
        {"+3", 0},
        {" 3", 0},
        {"3 ", 0},
        {"3x", 0},
        {"0x10", 0},
        {"many", 0},
        {"4294967296", 0},
        {"18446744073709551617", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("TEPSAL_THREADS=") + c.value);
        set_environment("TEPSAL_THREADS", c.value);
        EXPECT_EQ(converter_threads(true), c.threads != 0 ? c.threads : chosen);
        EXPECT_EQ(converter_threads(false), c.threads != 0 ? c.threads : chosen_for_pipe);
    }
    set_environment("TEPSAL_THREADS", before != nullptr ? kept.c_str() : nullptr);
}

} // namespace
