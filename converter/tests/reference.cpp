/*
 * Converts bytes to six-bit text and back one character at a time, giving the output, messages and
 * status that the tests compare the program with. Three bytes travel as four characters: the low
 * six bits of each, then one character holding their high bits. Both directions feed a single
 * file-wide checksum, which each conversion resets first, so two must not run at once.
 */
#include "reference.hpp"

#include <cstdint>
#include <cstdio>

namespace {

constexpr int end_of_file = -1;

struct cursor {
    const std::string& s;
    std::size_t at = 0;
    int get() { return at < s.size() ? static_cast<unsigned char>(s[at++]) : end_of_file; }
};

std::uint32_t checksum = 0;

// Rotates the 24-bit sum left by one, then adds the byte modulo 2^24, so byte order matters.
// Negative values leave it unchanged.
void add(int b) {
    if (b < 0) return;
    checksum = ((checksum << 1) & 0xFFFFFF) | (checksum >> 23);
    checksum = (checksum + (b & 0xFF)) & 0xFFFFFF;
}

// The bytes of "abc" have high bits 1, 1, 1, so h is 1 + 4 + 16 = 21 and the group is "ABC5". A
// missing byte becomes 0x60, which no present byte can give, as those stop at 0x5F.
void put_group(std::string& out, int b1, int b2, int b3) {
    int h = (b1 >> 6) & 3;
    h |= (b2 < 0 ? 3 : (b2 >> 6) & 3) << 2;
    h |= (b3 < 0 ? 3 : (b3 >> 6) & 3) << 4;
    out += static_cast<char>(0x20 + (b1 & 0x3F));
    out += static_cast<char>(b2 < 0 ? 0x60 : 0x20 + (b2 & 0x3F));
    out += static_cast<char>(b3 < 0 ? 0x60 : 0x20 + (b3 & 0x3F));
    out += static_cast<char>(0x20 + h);
    add(b1);
    add(b2);
    add(b3);
}

int next_char(cursor& in) {
    int c;
    do c = in.get();
    while (c == '\r');
    return c;
}

void unpack(int c1, int c2, int c3, int c4, int& b1, int& b2, int& b3) {
    const int k = c4 - 0x20;
    b1 = (c1 - 0x20) + ((k * 64) & 0xC0);
    b2 = (c2 - 0x20) + ((k * 16) & 0xC0);
    b3 = (c3 - 0x20) + ((k * 4) & 0xC0);
    if (c2 == 0x60) b2 = -1;
    if (c3 == 0x60) b3 = -1;
}

// Only -1 means no byte. A control character inside a group can give another negative value: 0x05
// with high bits 0 gives -27, written as 0xE5 but not summed.
void write_value(std::string& out, int b) {
    if (b == -1) return;
    out += static_cast<char>(b & 0xFF);
    add(b);
}

const char truncated[] = "tepsal: IN is truncated: the six-bit text ends before its checksum\n";

} // namespace

reference_result reference_encode(const std::string& input) {
    reference_result r;
    cursor in{input};
    checksum = 0;
    int column = 0;
    for (;;) {
        const int b1 = in.get();
        if (b1 == end_of_file) break;
        int b2 = in.get();
        int b3 = end_of_file;
        if (b2 != end_of_file) b3 = in.get();
        put_group(r.output, b1, b2, b3);
        column += 4;
        if (column == 64) {
            r.output += '\n';
            column = 0;
        }
    }
    r.output += "\n\n";
    const std::uint32_t sum = checksum;
    put_group(r.output,
              static_cast<int>((sum >> 16) & 0xFF),
              static_cast<int>((sum >> 8) & 0xFF),
              static_cast<int>(sum & 0xFF));
    r.output += '\n';
    return r;
}

reference_result reference_decode(const std::string& text) {
    reference_result r;
    cursor in{text};
    checksum = 0;
    for (;;) {
        int c1 = next_char(in);
        // One control character is a line break and is skipped; a second in a row, or the end of
        // input, ends the data.
        if (c1 < 0x20) {
            c1 = next_char(in);
            if (c1 < 0x20) break;
        }
        const int c2 = next_char(in);
        const int c3 = next_char(in);
        const int c4 = next_char(in);
        if (c2 == end_of_file || c3 == end_of_file || c4 == end_of_file) {
            r.messages = truncated;
            r.status = 1;
            return r;
        }
        int b1, b2, b3;
        unpack(c1, c2, c3, c4, b1, b2, b3);
        write_value(r.output, b1);
        write_value(r.output, b2);
        write_value(r.output, b3);
    }
    int c1;
    // Input filling its last line exactly leaves a third line end here.
    do c1 = next_char(in);
    while (c1 < 0x20 && c1 != end_of_file);
    const int c2 = next_char(in);
    const int c3 = next_char(in);
    const int c4 = next_char(in);
    if (c1 == end_of_file || c2 == end_of_file || c3 == end_of_file || c4 == end_of_file) {
        r.messages = truncated;
        r.status = 1;
        return r;
    }
    int x1, x2, x3;
    unpack(c1, c2, c3, c4, x1, x2, x3);
    const long received = ((x1 & 0xFF) << 16) | ((x2 & 0xFF) << 8) | (x3 & 0xFF);
    if (received != static_cast<long>(checksum)) {
        char line[100];
        std::snprintf(line,
                      sizeof line,
                      "Checksums don't match.  Mine: %lX   Received: %lX\n",
                      static_cast<unsigned long>(checksum),
                      static_cast<unsigned long>(received));
        r.messages = line;
        r.status = 1;
    }
    return r;
}
