#include "format.hpp"
#include "kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

std::string chars(const group& g) {
    return std::string(g.c, 4);
}

TEST(Group, PacksTheWorkedExamples) {
    EXPECT_EQ(chars(pack_group('a', 'b', 'c')), "ABC5");
    EXPECT_EQ(chars(pack_group(0x61, absent, absent)), "A``]");
    EXPECT_EQ(chars(pack_group('a', 'b', absent)), "AB`U");
    EXPECT_EQ(chars(pack_group(0xFF, 0xFF, 0xFF)), "____");
    EXPECT_EQ(chars(pack_group(0x00, 0x02, 0xAB)), "\x20\x22\x4B\x40");
    EXPECT_EQ(chars(pack_group(0, 0, 0)), "    ");
}

TEST(Group, UnpacksWithAbsentMarkersOnlyInPositionsTwoAndThree) {
    struct {
        const char* text;
        int b1, b2, b3;
    } const cases[] = {
        {"ABC5", 'a', 'b', 'c'},
        {"A``]", 0x61, absent, absent},
        {"AB`U", 'a', 'b', absent},
        {"A`C5", 'a', absent, 'c'}, // c2 absent, c3 still decoded
        {"`AAA", 0x80, 0x21, 0xA1}, // 0x60 first is just a character
        {"A\x1F"
         "A ",
         0x21,
         -1,
         0x21}, // below the alphabet: arithmetic -1
        {"A\nA ", 0x21, -22, 0x21},
        {"\xFF\xFF\xFF\xFF", 0xDF + 0xC0, 0xDF + 0xC0, 0xDF + 0x40}, // over 255
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = reinterpret_cast<const unsigned char*>(c.text);
        const unpacked u = unpack_group(s[0], s[1], s[2], s[3]);
        EXPECT_EQ(u.b1, c.b1);
        EXPECT_EQ(u.b2, c.b2);
        EXPECT_EQ(u.b3, c.b3);
    }
}

TEST(Group, EveryTripleRoundTrips) {
    for (int b1 = 0; b1 < 256; ++b1)
        for (int b2 = 0; b2 < 256; b2 += 5)
            for (int b3 = 0; b3 < 256; b3 += 3) {
                const group g = pack_group(b1, b2, b3);
                const unpacked u = unpack_group(static_cast<unsigned char>(g.c[0]),
                                                static_cast<unsigned char>(g.c[1]),
                                                static_cast<unsigned char>(g.c[2]),
                                                static_cast<unsigned char>(g.c[3]));
                ASSERT_EQ(u.b1, b1);
                ASSERT_EQ(u.b2, b2);
                ASSERT_EQ(u.b3, b3);
            }
}

TEST(Checksum, FollowsTheWorkedValues) {
    std::uint32_t sum = 0;
    add_checksum(sum, 0x61);
    EXPECT_EQ(sum, 0x000061u);
    add_checksum(sum, 0x62);
    EXPECT_EQ(sum, 0x000124u);
    add_checksum(sum, 0x63);
    EXPECT_EQ(sum, 0x0002ABu);
    add_checksum(sum, absent);
    add_checksum(sum, -22);
    EXPECT_EQ(sum, 0x0002ABu) << "negative values add nothing";
    add_checksum(sum, 0x1FF);
    EXPECT_EQ(sum, 0x0002ABu * 2 + 0xFF) << "only the low eight bits count";
    // Bit 23 comes round to bit 0.
    sum = 0x800000;
    add_checksum(sum, 0);
    EXPECT_EQ(sum, 1u);
    sum = 0xFFFFFF;
    add_checksum(sum, 1);
    EXPECT_EQ(sum, 0u);
}

// Every kernel set this CPU can run, the forced scalar one included.
std::vector<kernel_set> runnable_kernels() {
    std::vector<kernel_set> sets;
    for (kernel_set k : {kernel_set::scalar, kernel_set::avx2})
        if (kernels_available(k)) sets.push_back(k);
    return sets;
}

// The literal chain every checksum kernel must equal.
std::uint32_t chain(std::uint32_t sum, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) add_checksum(sum, p[i]);
    return sum;
}

// Every checksum kernel this CPU can run: the byte chain, the scalar set,
// the walker alone, and the vector set where it runs.
struct checksum_kernel {
    const char* name;
    std::uint32_t (*sum)(std::uint32_t, const unsigned char*, std::size_t);
};
std::vector<checksum_kernel> checksum_kernels() {
    std::vector<checksum_kernel> kernels{
        {"byte chain", checksum_chain},
        {"scalar", checksum_scalar},
        {"walker", [](std::uint32_t sum, const unsigned char* p, std::size_t n) {
             unsigned flagged = 0;
             return checksum_walk(sum, p, n, flagged);
         }}};
    if (kernels_available(kernel_set::avx2))
        kernels.push_back({"avx2", [](std::uint32_t sum, const unsigned char* p, std::size_t n) {
                               checksum_route fresh;
                               return checksum_avx2(sum, p, n, fresh);
                           }});
    if (kernels_available(kernel_set::simd128))
        kernels.push_back({"simd128", [](std::uint32_t sum, const unsigned char* p, std::size_t n) {
                               checksum_route fresh;
                               return checksum_simd128(sum, p, n, fresh);
                           }});
    return kernels;
}

// Bytes chosen so that the add carries out of bit 23 as often as it can: the
// case that defeats a prediction made without carries.
std::vector<unsigned char> carrying_bytes(std::mt19937_64& rng, std::size_t n) {
    std::vector<unsigned char> v(n);
    std::uint32_t c = 0;
    for (auto& b : v) {
        const std::uint32_t rotated = (c << 1 & 0xFFFFFF) | c >> 23;
        const std::uint32_t need = 0x1000000 - rotated; // the smallest byte that carries
        b = need <= 255 ? static_cast<unsigned char>(need + rng() % (256 - need)) : 0xFF;
        add_checksum(c, b);
    }
    return v;
}

std::vector<unsigned char> checksum_data(std::mt19937_64& rng, std::size_t n, int kind) {
    std::vector<unsigned char> v(n);
    switch (kind) {
    case 0:
        for (auto& b : v) b = static_cast<unsigned char>(rng());
        break;
    case 1:
        for (auto& b : v) b = static_cast<unsigned char>(' ' + rng() % 95);
        break;
    case 2:
        break; // zeros
    case 3:
        std::fill(v.begin(), v.end(), 0xFF);
        break;
    case 4: // zeros, then bytes that are not
        for (std::size_t i = n / 2; i < n; ++i) v[i] = static_cast<unsigned char>(1 + rng() % 255);
        break;
    case 5: // runs of zeros and 0xFF with single bytes between
        for (std::size_t i = 0; i < n; ++i) v[i] = (i / 97) % 2 ? 0xFF : (i % 389 == 0 ? 1 : 0);
        break;
    case 6:
        v = carrying_bytes(rng, n);
        break;
    case 7: // the densest carrying that repeats: from 253, one carry every 16 bytes
        for (std::size_t i = 0; i < n; ++i) v[i] = i % 16 == 0 ? 0x05 : i % 16 == 15 ? 0xFF : 0x01;
        break;
    default: // runs of random values and lengths, some of single bytes
        for (std::size_t i = 0; i < n;) {
            const std::size_t len =
                std::min<std::size_t>(n - i, 1 + rng() % (rng() % 2 ? 3000 : 40));
            std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(i),
                        len,
                        static_cast<unsigned char>(rng() % 3 == 0 ? 0xFF : rng()));
            i += len;
        }
        break;
    }
    return v;
}
constexpr int checksum_kinds = 9;

// Starts that matter: both forms of the residue 0, near the top, random.
std::uint32_t checksum_start(std::mt19937_64& rng) {
    switch (rng() % 5) {
    case 0:
        return 0;
    case 1:
        return 0xFFFFFF;
    case 2:
        return 0xFFFFFF - static_cast<std::uint32_t>(rng() % 512);
    case 3:
        return 253;
    default:
        return static_cast<std::uint32_t>(rng()) & checksum_mask;
    }
}

TEST(Checksum, EveryKernelEqualsTheChain) {
    std::mt19937_64 rng(7);
    for (const checksum_kernel& k : checksum_kernels()) {
        SCOPED_TRACE(k.name);
        for (int kind = 0; kind < checksum_kinds; ++kind) {
            SCOPED_TRACE(kind);
            // Every length up to 400, lengths on and beside the edges of the
            // 96-byte chunks and 768-byte blocks, then lengths of many blocks.
            std::vector<std::size_t> lengths;
            for (std::size_t n = 0; n <= 400; ++n) lengths.push_back(n);
            for (std::size_t edge : {768, 1536, 2304, 7680})
                for (std::size_t d = 0; d < 20; ++d) lengths.push_back(edge + d - 10);
            for (int i = 0; i < 40; ++i) lengths.push_back(rng() % 40000);
            lengths.push_back(3072 * 70);
            for (std::size_t n : lengths) {
                const auto data = checksum_data(rng, n + 64, kind);
                const std::size_t offset = kind == 7 ? 0 : rng() % 64;
                const std::uint32_t start = kind == 7 && rng() % 2 ? 253 : checksum_start(rng);
                ASSERT_EQ(k.sum(start, data.data() + offset, n),
                          chain(start, data.data() + offset, n))
                    << "length " << n << " offset " << offset << " start " << start;
            }
        }
    }
}

TEST(Checksum, StartsAtTheEdgesOfTheResidues) {
    // 0 and 0xFFFFFF are the same residue; the kernels must tell them apart.
    std::mt19937_64 rng(8);
    const std::vector<unsigned char> zeros(3072 * 3), data = checksum_data(rng, 3072 * 3, 0);
    for (const checksum_kernel& k : checksum_kernels()) {
        SCOPED_TRACE(k.name);
        for (std::uint32_t start : {0u, 1u, 0xFFFFFEu, 0xFFFFFFu, 0x800000u}) {
            for (const auto* v : {&zeros, &data})
                EXPECT_EQ(k.sum(start, v->data(), v->size()), chain(start, v->data(), v->size()))
                    << start;
        }
    }
}

TEST(Checksum, TheWorstCaseCarriesEverySixteenBytes) {
    // The fixture above is what it claims: from 253, a carry every 16 bytes.
    std::mt19937_64 rng(3);
    const auto data = checksum_data(rng, 16 * 1000, 7);
    std::uint32_t state = 253;
    std::size_t carries = 0;
    for (unsigned char b : data) {
        const std::uint32_t rotated = (state << 1 & 0xFFFFFF) | state >> 23;
        carries += rotated + b > 0xFFFFFF;
        state = (rotated + b) & 0xFFFFFF;
    }
    EXPECT_EQ(carries, 1000u);
    EXPECT_EQ(state, 253u);
}

TEST(Checksum, RunsOfOneValueInClosedForm) {
    // Every value, from starts around the carries' edges, at every length
    // through the first rounds of its cycle (24 v + 1 bytes), then sparser.
    std::mt19937_64 rng(5);
    for (unsigned v = 0; v < 256; ++v) {
        const std::size_t round = 24 * v + 1;
        const std::size_t longest = 3 * round + 120;
        const std::vector<unsigned char> run(longest, static_cast<unsigned char>(v));
        for (std::uint32_t start : {0u, 1u, v, 254u, 0xFFFFFFu, 0x7FFF00u, checksum_start(rng)}) {
            std::uint32_t sum = start;
            for (std::size_t n = 0; n <= longest; ++n) {
                if (n <= 200 || n % 7 == 0 || n + 3 >= longest) {
                    ASSERT_EQ(checksum_repeat(start, static_cast<unsigned char>(v), n), sum)
                        << "value " << v << " start " << start << " length " << n;
                }
                add_checksum(sum, static_cast<int>(v));
            }
        }
        // A long run equals the same run summed a round at a time.
        const std::size_t n = 1000003;
        std::uint32_t sum = 0x123456;
        for (std::size_t done = 0; done < n; done += longest)
            sum = chain(sum, run.data(), std::min(longest, n - done));
        ASSERT_EQ(checksum_repeat(0x123456, static_cast<unsigned char>(v), n), sum) << v;
    }
}

TEST(Checksum, TheRouteFollowsTheData) {
    // Data that carries as often as it can sends the vector set to the
    // walker, and for long enough the command line sums on a thread of its
    // own; random data brings it back, and a long run passes by either way.
    std::mt19937_64 rng(6);
    for (kernel_set k : {kernel_set::avx2, kernel_set::simd128}) {
        if (!kernels_available(k)) continue;
        SCOPED_TRACE(kernel_name(k));
        checksum_route route;
        const auto random = checksum_data(rng, 8 * 768, 0);
        const std::vector<unsigned char> ff(8 * 768, 0xFF);
        const auto worst = checksum_data(rng, 32 * 768, 7);
        std::uint32_t sum = 253, expect = 253;
        const auto feed = [&](const std::vector<unsigned char>& d) {
            sum = checksum_block(k, sum, d.data(), d.size(), route);
            expect = chain(expect, d.data(), d.size());
            ASSERT_EQ(sum, expect);
        };
        feed(worst);
        EXPECT_TRUE(checksum_falls_back(k, route));
        feed(ff);
        EXPECT_TRUE(checksum_falls_back(k, route));
        feed(random);
        EXPECT_FALSE(checksum_falls_back(k, route));
        feed(ff);
        EXPECT_FALSE(checksum_falls_back(k, route));
        // A carry in random data sends a block or so to the walker, never
        // the stream to a thread of its own.
        for (int i = 0; i < 1000; ++i) {
            feed(checksum_data(rng, 4096, 0));
            ASSERT_FALSE(checksum_falls_back(k, route)) << i;
        }
    }
    EXPECT_TRUE(checksum_falls_back(kernel_set::scalar, checksum_route{}));
}

// The eight-byte kernel takes a block by its formula unless the add may
// carry out of bit 23 in it, which needs ones in bits 8..15 of the state the
// block starts from. These starts sit on and around that edge and on the
// residue 0; runs of one byte value (any value but 0 carries every 24 bytes
// or so) and short periods carry as often as data can.
TEST(Checksum, CarryingDataFromTheEdgesOfTheBlockTest) {
    std::mt19937_64 rng(9);
    std::vector<std::uint32_t> starts{0,
                                      0xFFFFFF,
                                      0xFFFFFE,
                                      0x7FFF80,
                                      0xFFFF00,
                                      0x00FF00,
                                      0x00FE00,
                                      0xFFFEFF,
                                      0x7FFFFF,
                                      0x800000};
    for (int i = 0; i < 6; ++i)
        starts.push_back((static_cast<std::uint32_t>(rng()) | 0xFF00) & checksum_mask);
    std::vector<std::vector<unsigned char>> runs;
    for (int value = 0; value < 256; ++value)
        runs.emplace_back(72, static_cast<unsigned char>(value));
    for (std::size_t period = 2; period <= 25; ++period) {
        std::vector<unsigned char> pattern(period), v(600);
        for (auto& b : pattern) b = static_cast<unsigned char>(rng() % 2 ? 0xFF : rng());
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = pattern[i % period];
        runs.push_back(v);
    }
    for (const checksum_kernel& k : checksum_kernels()) {
        SCOPED_TRACE(k.name);
        for (const auto& v : runs)
            for (std::uint32_t start : starts)
                for (std::size_t n = 0; n <= v.size(); n += n < 72 ? 1 : 37)
                    ASSERT_EQ(k.sum(start, v.data(), n), chain(start, v.data(), n))
                        << "bytes " << int(v[0]) << ", " << int(v[1]) << "... length " << n
                        << " start " << start;
    }
}

std::size_t
unpack_with(kernel_set k, const unsigned char* src, std::size_t limit, unsigned char* dst) {
    return k == kernel_set::avx2 ? unpack_groups_avx2(src, limit, dst)
                                 : unpack_groups_scalar(src, limit, dst);
}

TEST(Kernels, PackingLinesEqualsGroupByGroup) {
    std::mt19937_64 rng(11);
    for (kernel_set k : runnable_kernels())
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(kernel_name(k)) + (crlf ? " CR LF" : " LF"));
            const std::string line_end = crlf ? "\r\n" : "\n";
            for (std::size_t lines : {0, 1, 2, 7}) {
                std::vector<unsigned char> src(lines * 48 + kernel_slack);
                for (auto& b : src) b = static_cast<unsigned char>(rng());
                const std::size_t text = lines * (64 + line_end.size());
                std::string bulk(text + kernel_slack, '?');
                pack_lines(k, src.data(), lines, bulk.data(), crlf);
                std::string one_by_one;
                for (std::size_t i = 0; i < lines * 48; i += 3) {
                    one_by_one += chars(pack_group(src[i], src[i + 1], src[i + 2]));
                    if ((i / 3) % 16 == 15) one_by_one += line_end;
                }
                EXPECT_EQ(bulk.substr(0, text), one_by_one);
                EXPECT_EQ(bulk.substr(text), std::string(kernel_slack, '?'))
                    << "wrote past the lines";
            }
        }
}

TEST(Kernels, UnpackingStopsAtTheFirstGroupOutsideTheAlphabet) {
    std::mt19937_64 rng(3);
    for (kernel_set k : runnable_kernels()) {
        SCOPED_TRACE(kernel_name(k));
        for (int trial = 0; trial < 3000; ++trial) {
            const std::size_t limit = rng() % 20;
            std::vector<unsigned char> text(limit * 4);
            for (auto& c : text) c = static_cast<unsigned char>(0x20 + rng() % 0x40);
            // Now and then one character just outside the alphabet, anywhere.
            std::size_t expect = limit;
            if (limit > 0 && rng() % 2) {
                const std::size_t at = rng() % text.size();
                const unsigned char bad[] = {0x1F, 0x60, 0x0D, 0x0A, 0x00, 0x80, 0xFF, 0x7F};
                text[at] = bad[rng() % sizeof bad];
                expect = at / 4;
            }
            std::vector<unsigned char> out(limit * 3 + kernel_slack, 0xEE);
            ASSERT_EQ(unpack_with(k, text.data(), limit, out.data()), expect);
            for (std::size_t g = 0; g < expect; ++g) {
                const unsigned char* c = &text[g * 4];
                const unpacked u = unpack_group(c[0], c[1], c[2], c[3]);
                ASSERT_EQ(out[g * 3], u.b1);
                ASSERT_EQ(out[g * 3 + 1], u.b2);
                ASSERT_EQ(out[g * 3 + 2], u.b3);
            }
        }
    }
}

TEST(Kernels, UnpackingLinesTakesOnlyWholeCleanLines) {
    std::mt19937_64 rng(4);
    const auto clean_line = [&] {
        std::string l(64, ' ');
        for (auto& c : l) c = static_cast<char>(0x20 + rng() % 0x40);
        return l;
    };
    for (kernel_set k : runnable_kernels()) {
        SCOPED_TRACE(kernel_name(k));
        for (int trial = 0; trial < 2000; ++trial) {
            // A few lines with random line ends, perhaps one spoilt character.
            std::string text;
            const std::size_t count = rng() % 5;
            for (std::size_t i = 0; i < count; ++i) {
                const auto end = rng() % 4;
                if (i > 0 || end == 0) text += end == 1 ? "\r\n" : end == 2 ? "\n\n" : "\n";
                text += clean_line();
            }
            // Controls and the characters just outside the alphabet on either side.
            const unsigned char bad[] = {0x1F, 0x60, 0x0D, 0x0A, 0x00, 0x80, 0xFF, 0x7F, 0xDF};
            if (!text.empty() && rng() % 2)
                text[rng() % text.size()] = static_cast<char>(bad[rng() % sizeof bad]);
            const std::size_t max_lines = rng() % 6;

            // What it must take: line by line, as the plain group decoder sees it.
            std::size_t expect_pos = 0, expect_lines = 0;
            std::string expect_bytes;
            while (expect_lines < max_lines) {
                std::size_t p = expect_pos;
                if (text.compare(p, 1, "\n") == 0)
                    p += 1;
                else if (text.compare(p, 2, "\r\n") == 0)
                    p += 2;
                if (text.size() - p < 64) break;
                unsigned char bytes[48 + kernel_slack];
                const auto* src = reinterpret_cast<const unsigned char*>(text.data() + p);
                if (unpack_groups_scalar(src, 16, bytes) < 16) break;
                expect_bytes.append(reinterpret_cast<const char*>(bytes), 48);
                expect_pos = p + 64;
                ++expect_lines;
            }

            std::vector<unsigned char> out(max_lines * 48 + kernel_slack);
            std::size_t lines = 99;
            const auto* src = reinterpret_cast<const unsigned char*>(text.data());
            const std::size_t used =
                k == kernel_set::avx2
                    ? unpack_lines_avx2(src, text.size(), max_lines, out.data(), lines)
                    : unpack_lines_scalar(src, text.size(), max_lines, out.data(), lines);
            ASSERT_EQ(used, expect_pos) << trial;
            ASSERT_EQ(lines, expect_lines) << trial;
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), lines * 48),
                      expect_bytes);
        }
    }
}

} // namespace
