// The encoder and decoder on whole texts: the worked encodings, the layouts at
// the line boundary, the decoder's tolerances, mismatches and truncation.
#include "encode.hpp"
#include "harness.hpp"
#include "tepsal.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Traces 0x61 0x62 0x63 through the format. Each byte's low six bits plus 0x20 give A, B and C.
// The fourth character gathers the high bit pairs, the first byte's lowest: 01 01 01 is 21, plus
// 0x20 is '5'. The last group is the checksum 0x0002AB, coded the same way. For inputs this short
// it doubles and adds: 97, then 2*97+98=292, then 2*292+99=683.
const std::string abc_text = "ABC5\n\n\x20\x22\x4B\x40\n";

// Gives the length of each line without its line end, so an empty line counts as 0. Characters
// after the last line end get no entry and fail the check below instead.
std::vector<std::size_t> line_lengths(const std::string& text) {
    std::vector<std::size_t> lengths;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lengths.push_back(at - start);
    EXPECT_EQ(start, text.size()) << "the text must end with a line end";
    return lengths;
}

// A backquote stands for an absent byte, whose pair in the fourth character is 11: for "a" that is
// 11 11 01, or 61, hence ']'. Empty input still yields two line ends and a zero checksum of four
// spaces.
TEST(Encode, WorkedEncodings) {
    struct {
        const char* what;
        std::string input;
        std::string text;
    } const cases[] = {
        {"abc", "abc", abc_text},
        {"one byte", "a", "A``]\n\n  A0\n"},
        {"two bytes", "ab", "AB`U\n\n !D \n"},
        {"empty", "", "\n\n    \n"},
        {"three 0xFF", "\xFF\xFF\xFF", "____\n\n &YP\n"},
        {"bytes that look like line ends", "\x1A\r\n", ":-* \n\n  ,@\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run_encode(c.input);
        EXPECT_EQ(r.output, c.text);
        EXPECT_EQ(r.messages, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, reference_encode(c.input).output);
    }
}

// Sixteen groups carry 48 bytes. A full last line brings its own line end besides the two before
// the checksum, so 46 to 48 bytes show two empty lines where 45 show one.
TEST(Encode, LinesBreakAfterSixteenGroups) {
    struct {
        std::size_t bytes;
        std::vector<std::size_t> lines;
        const char* last_group_end; // how the last data group ends
    } const cases[] = {
        {45, {60, 0, 4}, nullptr},
        {46, {64, 0, 0, 4}, "``"},
        {47, {64, 0, 0, 4}, "`"},
        {48, {64, 0, 0, 4}, nullptr},
        {49, {64, 4, 0, 4}, "``"},
        {96, {64, 64, 0, 0, 4}, nullptr},
        {97, {64, 64, 4, 0, 4}, "``"},
    };
    std::mt19937_64 rng(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string input = random_bytes(rng, c.bytes);
        const auto r = run_encode(input);
        EXPECT_EQ(line_lengths(r.output), c.lines);
        // The last data group stands just before the empty lines of the tail.
        const std::string body = r.output.substr(0, r.output.find("\n\n"));
        const std::string last_group = body.substr(body.size() - 4);
        const std::string markers = c.last_group_end == nullptr ? "" : c.last_group_end;
        // Markers fill the places just before the fourth character: for "``" the substring starts
        // at 1, for "`" at 2.
        EXPECT_EQ(last_group.substr(3 - markers.size(), markers.size()), markers);
        // Data characters run from 0x20 to 0x5F, so random bytes can't produce a backquote and the
        // first one found must be a marker.
        EXPECT_EQ(last_group.find('`'), markers.empty() ? std::string::npos : 3 - markers.size());
        EXPECT_EQ(r, reference_encode(input));
    }
}

TEST(Encode, TextLengthIsKnownFromTheInputLength) {
    // The reservation of the output's space relies on it.
    std::mt19937_64 rng(6);
    for (std::size_t n = 0; n <= 300; ++n) {
        const std::string data = random_bytes(rng, n);
        ASSERT_EQ(tepsal_text_length(n, 0), reference_encode(data).output.size()) << n;
    }
    // 4 GiB and over, in whole lines and not.
    EXPECT_EQ(tepsal_text_length(std::uint64_t{48} << 30, 0), (std::uint64_t{65} << 30) + 7);
    // The extra 47 bytes round up to 16 groups, adding 64 characters and a line end. The 7 is the
    // tail: two line ends, four checksum characters and a last line end.
    EXPECT_EQ(tepsal_text_length((std::uint64_t{48} << 30) + 47, 0),
              (std::uint64_t{65} << 30) + 65 + 7);
}

struct decode_case {
    const char* what;
    std::string text;
    std::string bytes;
    std::string messages;
    int status;
};

// Checks the result against both the handwritten expectation and the reference decoder, so a
// mistake shared by the two decoders still shows.
void check_decodes(const decode_case& c) {
    SCOPED_TRACE(c.what);
    const auto r = run_decode(c.text);
    EXPECT_EQ(r.output, c.bytes);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r, reference_decode(c.text)) << "differs from the reference";
}

TEST(Decode, Tolerances) {
    std::string full_line; // 16 groups of 0x10 0x10 0x10
    for (int g = 0; g < 16; ++g) full_line += "000 ";
    const std::string full_line_bytes(48, '\x10');
    // The sums print in hexadecimal without leading zeros. The four spaces in the changed text
    // decode to 0.
    const std::string mismatch_abc = "Checksums don't match.  Mine: 2AB   Received: 0\n";
    // In the last case the line end falls inside a group and is taken as its second character:
    // 0x0A-0x20 is -22, written as 0xEA. The sum covers just the two 0x21 bytes, 2*33+33=99, or
    // 0x63.
    const decode_case cases[] = {
        {"abc", abc_text, "abc", "", 0},
        {"CR LF line ends", "ABC5\r\n\r\n\x20\x22\x4B\x40\r\n", "abc", "", 0},
        {"carriage returns anywhere", "\rA\rB\r\rC5\r\n\r\n \"\rK@", "abc", "", 0},
        {"0x1A and junk after the checksum", abc_text + "\x1A garbage\n\n\x01", "abc", "", 0},
        {"nothing after the checksum group", "ABC5\n\n \"K@", "abc", "", 0},
        {"checksum changed", "ABC5\n\n    \n", "abc", mismatch_abc, 1},
        {"one group of one byte", "A``]\n\n  A0\n", "a", "", 0},
        {"one group of two bytes", "AB`U\n\n !D \n", "ab", "", 0},
        {"one control character between groups",
         "ABC5\x1A"
         "ABC5\n\n 8# \n",
         "abcabc",
         "",
         0},
        {"a tab between groups",
         "ABC5\tABC5\n\n",
         "abcabc",
         "tepsal: IN is truncated: the six-bit text ends before its checksum\n",
         1},
        {"full last line then two empty lines", full_line + "\n\n\n___]\n", full_line_bytes, "", 0},
        {"an empty line ends the body early",
         "ABC5\n\nABC5\n\n \"K@\n",
         "abc",
         "Checksums don't match.  Mine: 2AB   Received: 616263\n",
         1},
        {"absent marker in the middle of the body",
         "A``]ABC5\n\n\n",
         "aabc",
         "tepsal: IN is truncated: the six-bit text ends before its checksum\n",
         1},
        {"0x1F under no high bits is dropped",
         "A\x1F"
         "A \n\n    \n",
         "!!",
         "Checksums don't match.  Mine: 63   Received: 0\n",
         1},
        {"a negative value is written, not summed",
         "A\nA \n\n    \n",
         "!\xEA!",
         "Checksums don't match.  Mine: 63   Received: 0\n",
         1},
    };
    for (const auto& c : cases) check_decodes(c);
}

TEST(Decode, TruncationKeepsWholeGroupsAndSaysSo) {
    std::mt19937_64 rng(5);
    const std::string data = random_bytes(rng, 200);
    const std::string text = run_encode(data).output;
    // The final line end isn't needed: a text cut just before it still decodes with status 0.
    const std::size_t checksum_end = text.size() - 1; // before the final line end
    const std::string truncated =
        "tepsal: IN is truncated: the six-bit text ends before its checksum\n";
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string piece = text.substr(0, cut);
        const auto r = run_decode(piece);
        ASSERT_EQ(r, reference_decode(piece));
        if (cut >= checksum_end) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.output, data);
            continue;
        }
        // Whole groups before the cut decode; the cut group writes nothing.
        std::size_t chars = 0;
        // Counts the data characters before the cut, leaving out line ends and the seven
        // characters of the tail.
        for (std::size_t i = 0; i < cut && i < text.size() - 7; ++i) chars += text[i] != '\n';
        // Integer division drops the cut group: a cut at 70 leaves 69 characters, 17 groups, 51
        // bytes. The minimum matters for the last group, which holds two bytes, as 67 groups would
        // otherwise give 201.
        const std::size_t bytes = std::min(data.size(), chars / 4 * 3);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.messages, truncated);
        EXPECT_EQ(r.output, data.substr(0, bytes));
    }
}

TEST(RoundTrip, RandomAndStructuredData) {
    std::mt19937_64 rng(42);
    // Filled before the loop over kinds, so every kind is tried at the same sizes.
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 200; ++n) sizes.push_back(n);
    for (int i = 0; i < 20; ++i) sizes.push_back(rng() % 100000);
    for (int kind = 0; kind < structured_kinds; ++kind)
        for (std::size_t n : sizes) {
            const std::string data = structured_bytes(rng, n, kind);
            const auto text = run_encode(data);
            ASSERT_EQ(text, reference_encode(data)) << "kind " << kind << " size " << n;
            const auto back = run_decode(text.output);
            ASSERT_EQ(back.output, data) << "kind " << kind << " size " << n;
            ASSERT_EQ(back.messages, "");
            ASSERT_EQ(back.status, 0);
        }
}

} // namespace
