// The codec library through its public interface, in memory: every way of
// cutting the input into chunks gives the one-call result, which equals the
// literal reference; nothing is written past the bounds (guard bytes) or read
// past the caller's buffers (each chunk in a buffer of its own size, for the
// sanitizers); nothing past the checksum group is taken; both kernel sets
// agree; states on several threads at once.
#include "chunked.hpp"
#include "codec.hpp"
#include "format.hpp"
#include "reference.hpp"
#include "tepsal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned char guard = 0xA5;
constexpr std::size_t guard_bytes = 64;
constexpr unsigned kernel_flags[] = {0, TEPSAL_SCALAR};

std::string random_bytes(std::mt19937_64& rng, std::size_t n, int kind = 0) {
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(kind == 0 ? rng() : kind == 1 ? 0xFF : ' ' + rng() % 95);
    return s;
}

bool guard_intact(const std::vector<unsigned char>& buf, std::size_t from) {
    return std::all_of(buf.begin() + static_cast<long>(from), buf.end(), [](unsigned char b) {
        return b == guard;
    });
}

using cuts = chunk_sizes;

// The text, with every call's rules checked.
std::string encode_in(const std::string& data, const cuts& sizes, unsigned flags) {
    const chunked r = encode_chunked(data, sizes, flags);
    EXPECT_EQ(r.fault, "");
    return r.output;
}

chunked decode_in(const std::string& text, const cuts& sizes, unsigned flags) {
    chunked r = decode_chunked(text, sizes, flags);
    EXPECT_EQ(r.fault, "");
    return r;
}

void expect_reference(const std::string& text, const chunked& d) {
    EXPECT_EQ(reference_difference(text, d), "");
}

// Random chunkings, with empty and one-character chunks among them.
cuts random_cuts(std::mt19937_64& rng, std::size_t total) {
    cuts c;
    for (std::size_t at = 0; at < total;) {
        const unsigned kind = rng() % 6;
        const std::size_t n = kind == 0   ? 0
                              : kind == 1 ? 1
                              : kind == 2 ? 1 + rng() % 8
                              : kind == 3 ? 60 + rng() % 10
                                          : rng() % 4000;
        c.push_back(n);
        at += n;
    }
    return c;
}

// Every way of cutting `n` characters into chunks, an empty chunk added
// at the first cut in every other one.
std::vector<cuts> every_split(std::size_t n) {
    std::vector<cuts> all;
    for (std::uint32_t mask = 0; n > 0 && mask < (1u << (n - 1)); ++mask) {
        cuts c;
        std::size_t last = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (mask >> (i - 1) & 1) {
                c.push_back(i - last);
                if (c.size() == 1 && mask % 2 == 1) c.push_back(0);
                last = i;
            }
        all.push_back(c);
    }
    return all;
}

std::vector<std::string> sample_data() {
    std::mt19937_64 rng(17);
    std::vector<std::string> v;
    for (std::size_t n : {0, 1, 2, 3, 4, 45, 46, 47, 48, 49, 50, 95, 96, 97, 143, 144, 145})
        v.push_back(random_bytes(rng, n));
    for (std::size_t n : {1000, 12288, 12289, 70000}) v.push_back(random_bytes(rng, n));
    v.push_back(random_bytes(rng, 5000, 1));
    v.push_back(random_bytes(rng, 3000, 2));
    return v;
}

TEST(CodecEncode, AnySplitEqualsTheReference) {
    std::mt19937_64 rng(1);
    for (const std::string& data : sample_data())
        for (unsigned kernels : kernel_flags)
            for (unsigned crlf : {0u, unsigned{TEPSAL_CRLF}}) {
                SCOPED_TRACE("bytes " + std::to_string(data.size()) + " flags " +
                             std::to_string(kernels | crlf));
                const std::string lf = reference_encode(data).output;
                const std::string want = crlf != 0 ? with_crlf(lf) : lf;
                ASSERT_EQ(encode_in(data, {}, kernels | crlf), want);
                ASSERT_EQ(tepsal_text_length(data.size(), crlf), want.size());
                std::string whole(want.size() + guard_bytes, '\xA5');
                ASSERT_EQ(tepsal_encode_buffer(data.data(), data.size(), whole.data(), crlf),
                          want.size());
                ASSERT_EQ(whole, want + std::string(guard_bytes, '\xA5'));
                for (int round = 0; round < 20; ++round)
                    ASSERT_EQ(encode_in(data, random_cuts(rng, data.size()), kernels | crlf), want);
            }
}

TEST(CodecEncode, EverySplitOfShortInputs) {
    std::mt19937_64 rng(2);
    for (std::size_t n = 1; n <= 11; ++n) {
        const std::string data = random_bytes(rng, n);
        const std::string want = with_crlf(reference_encode(data).output);
        for (const cuts& c : every_split(n)) ASSERT_EQ(encode_in(data, c, TEPSAL_CRLF), want);
    }
}

TEST(CodecEncode, LongLinesAcrossChunksOfEveryOffset) {
    // A line cut at every byte, after every group count the line can hold:
    // the held bytes and the line's groups carry over.
    std::mt19937_64 rng(3);
    const std::string data = random_bytes(rng, 4 * 48 + 7);
    const std::string want = reference_encode(data).output;
    for (unsigned kernels : kernel_flags)
        for (std::size_t first = 0; first <= data.size(); ++first)
            for (std::size_t second : {0, 1, 2, 47, 48, 49, 100})
                ASSERT_EQ(encode_in(data, {first, second}, kernels), want)
                    << first << " " << second;
}

TEST(CodecEncode, TheBoundsAreReached) {
    // Two bytes held and 15 groups on the line, CR LF: the most a call writes.
    for (std::size_t len : {0, 1, 2, 3, 4, 47, 48, 49, 1000}) {
        tepsal_state s;
        tepsal_encode_init(&s, TEPSAL_CRLF);
        std::vector<char> out(tepsal_encode_bound(47) + tepsal_encode_bound(len) + 16);
        ASSERT_EQ(tepsal_encode(&s, std::string(47, 'x').data(), 47, out.data()), 15 * 4u);
        ASSERT_EQ(tepsal_encode(&s, std::string(len, 'y').data(), len, out.data()),
                  tepsal_encode_bound(len))
            << len;
    }
    // A short group ends a line: the most the tail takes.
    tepsal_state s;
    tepsal_encode_init(&s, TEPSAL_CRLF);
    std::vector<char> out(100);
    tepsal_encode(&s, std::string(46, 'x').data(), 46, out.data());
    EXPECT_EQ(tepsal_encode_final(&s, out.data()), std::size_t{TEPSAL_FINAL_MAX});
    EXPECT_EQ(tepsal_encode_final(&s, out.data()), 0u) << "a second tail";
    EXPECT_EQ(tepsal_encode_bound(SIZE_MAX), SIZE_MAX) << "saturates";
}

// The text's length counted another way than the library does, by groups:
// four characters for each and for the checksum group, a line end for every
// 16 of them and three more. False when it does not fit in 64 bits.
bool length_by_groups(std::uint64_t bytes, unsigned flags, std::uint64_t& length) {
    const std::uint64_t groups = bytes / 3 + (bytes % 3 != 0 ? 1 : 0);
    const std::uint64_t line_ends = (groups / 16 + 3) * ((flags & TEPSAL_CRLF) != 0 ? 2 : 1);
    std::uint64_t chars = 0;
    return !__builtin_mul_overflow(groups + 1, std::uint64_t{4}, &chars) &&
           !__builtin_add_overflow(chars, line_ends, &length);
}

TEST(CodecEncode, TextLengthSaturatesInsteadOfWrapping) {
    struct {
        unsigned flags;
        std::uint64_t largest_that_fits; // worked out apart, in exact arithmetic
    } const cases[] = {{0, 13622211008277822726u}, {TEPSAL_CRLF, 13415813871788764803u}};
    for (const auto& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        std::uint64_t want = 0;
        for (std::uint64_t n = 0; n < 1000; ++n) {
            ASSERT_TRUE(length_by_groups(n, c.flags, want));
            ASSERT_EQ(tepsal_text_length(n, c.flags), want) << n;
        }
        // Bisection: `fits` has a text of at most UINT64_MAX characters, `over` not.
        std::uint64_t fits = 0;
        std::uint64_t over = UINT64_MAX;
        ASSERT_FALSE(length_by_groups(over, c.flags, want));
        while (over - fits > 1) {
            const std::uint64_t mid = fits + (over - fits) / 2;
            (length_by_groups(mid, c.flags, want) ? fits : over) = mid;
        }
        ASSERT_EQ(fits, c.largest_that_fits);
        ASSERT_TRUE(length_by_groups(fits, c.flags, want));
        EXPECT_EQ(tepsal_text_length(fits, c.flags), want) << "the largest that fits";
        EXPECT_EQ(tepsal_text_length(over, c.flags), UINT64_MAX) << "the first that does not";
        EXPECT_EQ(tepsal_text_length(UINT64_MAX, c.flags), UINT64_MAX);
        // Around the edge: exact below it, saturated above, never smaller for more.
        for (std::uint64_t n = fits - 300; n != fits + 300; ++n) {
            const std::uint64_t got = tepsal_text_length(n, c.flags);
            ASSERT_EQ(got, length_by_groups(n, c.flags, want) ? want : UINT64_MAX) << n;
            ASSERT_LE(got, tepsal_text_length(n + 1, c.flags)) << n;
        }
    }
}

// Texts the decoder must take as the reference does: well-formed ones of
// every layout, in LF and CR LF form, with what DOS leaves after them, and
// damaged ones.
std::vector<std::string> sample_texts() {
    std::mt19937_64 rng(5);
    std::vector<std::string> texts;
    for (const std::string& data : sample_data()) {
        const std::string text = reference_encode(data).output;
        texts.push_back(text);
        texts.push_back(with_crlf(text) + "\x1A");
        texts.push_back(text + "junk after the checksum\n\n");
    }
    const std::string base = reference_encode(random_bytes(rng, 200)).output;
    const char damage[] = {
        '\r', '\n', '\x1A', '\x01', '\x1F', '`', '\x7F', '\x80', '\xFF', 'a', ' '};
    for (int i = 0; i < 120; ++i) {
        std::string t = i % 2 == 0 ? base : with_crlf(base);
        for (int k = 0; k <= i % 4; ++k) {
            const std::size_t at = rng() % t.size();
            const char c = damage[rng() % sizeof damage];
            if (rng() % 3 == 0)
                t.insert(at, 1, c);
            else if (rng() % 2 == 0)
                t[at] = c;
            else
                t.erase(at, 1);
        }
        texts.push_back(t);
    }
    for (int i = 0; i < 40; ++i) texts.push_back(random_bytes(rng, rng() % 300));
    // Two checksum groups: the first ends the text.
    texts.push_back(base + base);
    return texts;
}

TEST(CodecDecode, AnySplitEqualsOneCallAndTheReference) {
    std::mt19937_64 rng(6);
    for (const std::string& text : sample_texts()) {
        SCOPED_TRACE("text of " + std::to_string(text.size()));
        chunked one[2];
        for (int k = 0; k < 2; ++k) {
            one[k] = decode_in(text, {}, kernel_flags[k]);
            expect_reference(text, one[k]);
        }
        ASSERT_EQ(one[0], one[1]) << "the kernel sets disagree";
        std::string whole(tepsal_decode_bound(text.size()) + guard_bytes, '\xA5');
        std::size_t written = 0;
        ASSERT_EQ(tepsal_decode_buffer(text.data(), text.size(), whole.data(), &written),
                  one[0].status);
        ASSERT_EQ(whole.substr(0, written), one[0].output);
        for (int round = 0; round < 30; ++round)
            ASSERT_EQ(decode_in(text, random_cuts(rng, text.size()), kernel_flags[round % 2]),
                      one[0]);
    }
}

TEST(CodecDecode, EverySplitOfShortTexts) {
    const std::string abc = reference_encode("abc").output;
    for (const std::string& text : {abc,
                                    with_crlf(abc),
                                    reference_encode("").output,
                                    std::string("AB`U\r\n\n !D \n"),
                                    std::string("AB\x01U\n\n !D \n")}) {
        const chunked one = decode_in(text, {}, 0);
        expect_reference(text, one);
        for (const cuts& c : every_split(text.size())) ASSERT_EQ(decode_in(text, c, 0), one);
    }
}

TEST(CodecDecode, SplitsAtTheEdgesThatMatter) {
    std::mt19937_64 rng(7);
    const std::string lf = reference_encode(random_bytes(rng, 2 * 48 + 20)).output;
    const std::string crlf = with_crlf(lf);
    // Line ends of the LF text: 64, 129, then the short line, the empty line,
    // the checksum group and its line end.
    const std::size_t short_end = lf.find('\n', 130);
    const std::size_t sum_at = short_end + 2;
    ASSERT_EQ(lf.substr(short_end, 2), "\n\n");
    ASSERT_EQ(sum_at + 5, lf.size());
    struct {
        const char* edge;
        const std::string& text;
        std::size_t cut;
    } const cases[] = {
        {"inside the first group", lf, 2},
        {"just before a line end", lf, 64},
        {"just after a line end", lf, 65},
        {"between CR and LF", crlf, 65},
        {"after CR LF", crlf, 66},
        {"just before the short line's end", lf, short_end},
        {"at the empty line", lf, short_end + 1},
        {"at the empty line, between its CR and LF", crlf, crlf.find("\r\n\r\n") + 3},
        {"just before the checksum group", lf, sum_at},
        {"inside the checksum group", lf, sum_at + 2},
        {"inside the checksum group, CR LF", crlf, crlf.size() - 4},
        {"just after the checksum group", lf, sum_at + 4},
        {"after the text", lf, lf.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        const chunked one = decode_in(c.text, {}, 0);
        ASSERT_EQ(one.status, TEPSAL_OK);
        // The checksum group's last character is the last taken.
        ASSERT_EQ(one.used, c.text.size() - (&c.text == &crlf ? 2 : 1));
        for (unsigned kernels : kernel_flags) {
            ASSERT_EQ(decode_in(c.text, {c.cut}, kernels), one);
            ASSERT_EQ(decode_in(c.text, {c.cut, 0, 1}, kernels), one);
            ASSERT_EQ(decode_in(c.text, {c.cut - 1, 1}, kernels), one);
        }
    }
}

TEST(CodecDecode, TakesNothingPastTheChecksumGroup) {
    const std::string text = reference_encode("some bytes").output;
    const std::string after = "next text follows\n";
    for (const std::string& t : {text, with_crlf(text)}) {
        const std::size_t group_end = t.size() - (t == text ? 1 : 2);
        const chunked d = decode_in(t + after, {}, 0);
        EXPECT_EQ(d.status, TEPSAL_OK);
        EXPECT_EQ(d.output, "some bytes");
        EXPECT_EQ(d.used, group_end);
        // Given only the group's end in the second call: it takes that much.
        EXPECT_EQ(decode_in(t + after, {group_end - 1, 1, 0, 5}, 0).used, group_end);
    }
}

TEST(CodecDecode, TruncationKeepsTheCompleteGroups) {
    std::mt19937_64 rng(8);
    const std::string data = random_bytes(rng, 100);
    const std::string text = reference_encode(data).output;
    for (const std::string& t : {text, with_crlf(text)}) {
        const std::size_t group_end = t.size() - (t == text ? 1 : 2);
        for (std::size_t n = 0; n < t.size(); ++n) {
            const std::string cut = t.substr(0, n);
            const chunked d = decode_in(cut, {n / 2}, 0);
            EXPECT_EQ(d.status, n < group_end ? TEPSAL_TRUNCATED : TEPSAL_OK) << n;
            expect_reference(cut, d);
        }
    }
    // The groups decoded so far, whatever else is missing.
    EXPECT_EQ(decode_in("ABC5AB", {}, 0).output, "abc");
    EXPECT_EQ(decode_in("ABC5AB", {}, 0).status, TEPSAL_TRUNCATED);
}

TEST(CodecDecode, MismatchGivesBothSums) {
    const std::string text = reference_encode("abc").output; // "ABC5\n\n \"K@\n"
    std::string changed = text;
    changed[7] = '#';
    const chunked d = decode_in(changed, {3}, 0);
    EXPECT_EQ(d.status, TEPSAL_MISMATCH);
    EXPECT_EQ(d.output, "abc");
    EXPECT_EQ(d.sum, tepsal_checksum(0, "abc", 3));
    EXPECT_NE(d.received, d.sum);
    expect_reference(changed, d);
}

TEST(CodecDecode, TheBoundIsReached) {
    // Three characters held, then one more and a line of groups.
    for (unsigned kernels : kernel_flags) {
        tepsal_state s;
        tepsal_decode_init(&s, kernels);
        std::vector<unsigned char> out(200);
        std::size_t used = 0, written = 0;
        tepsal_decode(&s, "ABC", 3, out.data(), &used, &written);
        EXPECT_EQ(written, 0u);
        std::string more(1, '5');
        more += reference_encode(std::string(48, 'q')).output.substr(0, 64);
        const std::size_t bound = tepsal_decode_bound(more.size());
        std::vector<unsigned char> dst(bound + guard_bytes, guard);
        EXPECT_EQ(tepsal_decode(&s, more.data(), more.size(), dst.data(), &used, &written),
                  TEPSAL_MORE);
        EXPECT_EQ(written, bound);
        EXPECT_TRUE(guard_intact(dst, bound));
    }
}

TEST(CodecDecode, KernelsStayInsideTheBoundOnLongRuns) {
    // Long clean runs, cut so that the room left is just short of what the
    // vector kernels would write past the last line.
    std::mt19937_64 rng(9);
    const std::string text = reference_encode(random_bytes(rng, 48 * 300 + 31)).output;
    const std::string crlf = with_crlf(text);
    for (const std::string* t : {&text, &crlf}) {
        const chunked one = decode_in(*t, {}, 0);
        ASSERT_EQ(one.status, TEPSAL_OK);
        for (unsigned kernels : kernel_flags)
            for (std::size_t chunk = 60; chunk < 400; chunk += 13) {
                cuts c(t->size() / chunk + 1, chunk);
                ASSERT_EQ(decode_in(*t, c, kernels), one) << chunk;
            }
    }
}

TEST(CodecChecksum, EqualsTheChainAndContinues) {
    std::mt19937_64 rng(10);
    for (int kind : {0, 1}) {
        const std::string data = random_bytes(rng, 20000, kind);
        std::uint32_t chain = 0;
        for (unsigned char b : data) chain = checksum_step(chain, b);
        EXPECT_EQ(tepsal_checksum(0, data.data(), data.size()), chain);
        const std::uint32_t half = tepsal_checksum(0, data.data(), 7777);
        EXPECT_EQ(tepsal_checksum(half, data.data() + 7777, data.size() - 7777), chain);
    }
    EXPECT_EQ(tepsal_checksum(0, "abc", 3), 0x2ABu); // the worked example's group " "K@"
}

// A run's predicted end is its true end whenever no add on the way carried
// out of bit 23 (and may be anything otherwise), from any start, for runs
// of any length: the residue 0 read as 0 or as 0xFFFFFF as the true state is.
TEST(CodecChecksum, PredictionIsExactWithoutACarry) {
    std::mt19937_64 rng(41);
    int exact = 0;
    for (int i = 0; i < 8000; ++i) {
        const std::size_t n = i < 200 ? static_cast<std::size_t>(i) : rng() % 3000;
        std::vector<unsigned char> data(n);
        const int kind = static_cast<int>(rng() % 4);
        for (auto& b : data)
            b = static_cast<unsigned char>(kind == 0 ? rng() : kind == 1 ? rng() % 3 : 0);
        const std::uint32_t starts[] = {
            0, 0xFFFFFF, 1, static_cast<std::uint32_t>(rng()) & 0xFFFFFF};
        const std::uint32_t start = starts[rng() % 4];
        std::uint32_t state = start;
        bool carried = false;
        for (unsigned char b : data) {
            const std::uint32_t rotated = (state << 1 & 0xFFFFFF) | state >> 23;
            carried = carried || rotated + b > 0xFFFFFF;
            state = (rotated + b) & 0xFFFFFF;
        }
        const std::uint32_t predicted = checksum_predict(start, checksum_measure(data.data(), n));
        if (!carried) {
            ASSERT_EQ(predicted, state) << "case " << i << ", " << n << " bytes from " << start;
            ++exact;
        }
    }
    EXPECT_GT(exact, 6000); // the property was put to the test
}

TEST(CodecVersion, MatchesTheMacros) {
    EXPECT_EQ(std::string(tepsal_version()),
              std::to_string(TEPSAL_VERSION_MAJOR) + "." + std::to_string(TEPSAL_VERSION_MINOR) +
                  "." + std::to_string(TEPSAL_VERSION_PATCH));
}

// The command line's internal way: it sums apart, the codec stopping before
// any group it writes but must not sum, until the sum comes back.
TEST(CodecCallerSums, GivesTheResultsOfTheCodecSumming) {
    for (const std::string& text : sample_texts()) {
        const chunked want = decode_in(text, {}, 0);
        tepsal_state s;
        tepsal_decode_init(&s, 0);
        EXPECT_EQ(codec_leave_sum(&s), 0u);
        std::string bytes;
        std::uint32_t sum = 0;
        std::size_t at = 0;
        int status = TEPSAL_MORE;
        bool summing = true;
        for (int calls = 0; status == TEPSAL_MORE && at < text.size(); ++calls) {
            ASSERT_LE(calls, static_cast<int>(text.size())) << "no progress";
            const std::size_t n = std::min<std::size_t>(37, text.size() - at);
            std::vector<unsigned char> dst(tepsal_decode_bound(n));
            std::size_t used = 0, written = 0;
            status = tepsal_decode(&s, text.data() + at, n, dst.data(), &used, &written);
            if (summing) sum = tepsal_checksum(sum, dst.data(), written);
            bytes.append(reinterpret_cast<const char*>(dst.data()), written);
            at += used;
            if (codec_sum_wanted(&s)) {
                ASSERT_TRUE(summing);
                codec_take_sum(&s, sum);
                summing = false;
            }
        }
        if (summing) codec_take_sum(&s, sum);
        EXPECT_EQ(tepsal_decode_final(&s), want.status);
        EXPECT_EQ(bytes, want.output);
        EXPECT_EQ(tepsal_sum(&s), want.sum);
        EXPECT_EQ(at, want.used);
    }
}

TEST(CodecThreads, StatesOnSeveralThreadsAtOnce) {
    std::mt19937_64 rng(11);
    struct job {
        std::string data, text;
        unsigned flags;
        bool ok = false;
    };
    std::vector<job> jobs;
    for (int i = 0; i < 8; ++i) {
        std::string data = random_bytes(rng, 200000 + 999 * i, i % 3 == 1 ? 1 : 0);
        std::string text = reference_encode(data).output;
        jobs.push_back({data, text, kernel_flags[i % 2]});
    }
    std::vector<std::thread> threads;
    for (job& j : jobs)
        threads.emplace_back([&j] {
            std::mt19937_64 r(j.data.size());
            bool ok = true;
            for (int round = 0; round < 3; ++round) {
                ok = ok && encode_in(j.data, random_cuts(r, j.data.size()), j.flags) == j.text;
                const chunked d = decode_in(j.text, random_cuts(r, j.text.size()), j.flags);
                ok = ok && d.status == TEPSAL_OK && d.output == j.data;
            }
            j.ok = ok;
        });
    for (std::thread& t : threads) t.join();
    for (const job& j : jobs) EXPECT_TRUE(j.ok) << j.data.size();
}

} // namespace
