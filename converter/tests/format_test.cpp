#include "decode.hpp"
#include "encode.hpp"
#include "format.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string chars(const group& g) { return std::string(g.c, 4); }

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
        {"A`C5", 'a', absent, 'c'},       // c2 absent, c3 still decoded
        {"`AAA", 0x80, 0x21, 0xA1},       // 0x60 first is just a character
        {"A\x1F" "A ", 0x21, -1, 0x21},   // below the alphabet: arithmetic -1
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

// The literal chain the block kernels must equal.
std::uint32_t chain(std::uint32_t sum, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) add_checksum(sum, p[i]);
    return sum;
}

TEST(Checksum, BlockKernelsEqualTheChain) {
    std::mt19937_64 rng(7);
    std::vector<unsigned char> data(5000);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    for (std::size_t n = 0; n <= 400; ++n) {
        const std::uint32_t start = static_cast<std::uint32_t>(rng()) & checksum_mask;
        const std::size_t offset = rng() % 64;
        ASSERT_EQ(checksum_scalar(start, data.data() + offset, n), chain(start, data.data() + offset, n)) << n;
        ASSERT_EQ(checksum_block(start, data.data() + offset, n), chain(start, data.data() + offset, n)) << n;
    }
}

TEST(Kernels, BulkEncodingEqualsGroupByGroup) {
    std::mt19937_64 rng(11);
    std::vector<unsigned char> src(48 * 5);
    for (auto& b : src) b = static_cast<unsigned char>(rng());
    std::string bulk(65 * 5, '?');
    encode_lines(src.data(), 5, bulk.data());
    std::string one_by_one;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < src.size(); i += 3) {
        char g[4];
        put_group(g, src[i], src[i + 1], src[i + 2], sum);
        one_by_one.append(g, 4);
        if ((i / 3) % 16 == 15) one_by_one += '\n';
    }
    EXPECT_EQ(bulk, one_by_one);
}

TEST(Kernels, CleanGroupsAreExactlyThoseInsideTheAlphabet) {
    struct {
        const char* text;
        std::size_t clean;
    } const cases[] = {
        {"ABC5ABC5", 2}, {"____    ", 2}, {"ABC5AB`U", 1}, {"AB\rC", 0},
        {"ABC5\nABC", 1}, {"\x1F" "ABC", 0}, {"ABC\x80", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto n = std::char_traits<char>::length(c.text);
        EXPECT_EQ(clean_groups(reinterpret_cast<const unsigned char*>(c.text), n / 4), c.clean);
    }
    // Every clean group decodes as unpack_group() would.
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000; ++i) {
        unsigned char g[4];
        for (auto& c : g) c = static_cast<unsigned char>(0x20 + rng() % 0x40);
        ASSERT_EQ(clean_groups(g, 1), 1u);
        unsigned char out[3];
        decode_groups(g, 1, out);
        const unpacked u = unpack_group(g[0], g[1], g[2], g[3]);
        ASSERT_EQ(out[0], u.b1);
        ASSERT_EQ(out[1], u.b2);
        ASSERT_EQ(out[2], u.b3);
    }
}

} // namespace
