#include "decode.hpp"

#include "format.hpp"
#include "kernels.hpp"
#include "messages.hpp"
#include "status.hpp"

#include <cstdio>
#include <memory>

namespace {

constexpr std::size_t in_capacity = decode_block_bytes;
constexpr std::size_t out_capacity = 192 * 1024;

// Six-bit text read in blocks; next_char() is the character-by-character view.
struct reader {
    named_file in;
    unsigned char* buf;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool at_end = false; // the last block has been read
    bool failed = false; // a read error, already reported
};

bool refill(reader& r) {
    if (r.at_end) return false;
    std::size_t got = 0;
    if (!read_block(r.in, r.buf, in_capacity, got)) r.failed = true;
    r.at_end = r.failed || got < in_capacity;
    r.pos = 0;
    r.len = got;
    return got > 0;
}

// The next character that is not a carriage return, or EOF.
int next_char(reader& r) {
    for (;;) {
        if (r.pos == r.len && !refill(r)) return EOF;
        const int c = r.buf[r.pos++];
        if (c != '\r') return c;
    }
}

// Decoded bytes, checksummed in runs when they are written out. Bytes from
// characters outside the alphabet that come out negative are written but not
// summed, so the summed run ends before each of them.
struct writer {
    named_file out;
    unsigned char* buf;
    std::size_t len = 0;
    std::size_t summed = 0; // buf[0, summed) is in `sum` already
    std::uint32_t sum = 0;
    bool failed = false;
};

void sum_pending(writer& w) {
    w.sum = checksum_block(w.sum, w.buf + w.summed, w.len - w.summed);
    w.summed = w.len;
}

bool flush(writer& w) {
    sum_pending(w);
    if (!w.failed && !write_block(w.out, w.buf, w.len)) w.failed = true;
    w.len = w.summed = 0;
    return !w.failed;
}

bool make_room(writer& w, std::size_t n) { return w.len + n <= out_capacity || flush(w); }

// One decoded value: absent (-1) writes nothing, other negatives are written
// but not summed, the rest are written and summed, low eight bits each.
bool put_value(writer& w, int value) {
    if (value == absent) return true;
    if (!make_room(w, 1)) return false;
    if (value < 0) {
        sum_pending(w);
        w.buf[w.len++] = static_cast<unsigned char>(value & 0xFF);
        w.summed = w.len;
    } else {
        w.buf[w.len++] = static_cast<unsigned char>(value & 0xFF);
    }
    return true;
}

// The received checksum, or -1 if the text ends before a whole checksum group.
long verify_checksum(reader& r) {
    int c1 = 0;
    do c1 = next_char(r);
    while (c1 != EOF && c1 < 0x20);
    const int c2 = next_char(r), c3 = next_char(r), c4 = next_char(r);
    if (c4 == EOF) return -1; // EOF stays EOF, so this covers c1 to c3 too
    const unpacked x = unpack_group(c1, c2, c3, c4);
    return static_cast<long>(x.b1 & 0xFF) << 16 | static_cast<long>(x.b2 & 0xFF) << 8 |
           static_cast<long>(x.b3 & 0xFF);
}

// Closes the output, kept as decoded whatever went wrong; `ok` is the verdict so far.
int finish(writer& w, bool ok) {
    const bool closed = close_output(w.out, !w.failed);
    return closed && ok ? status_ok : status_failed;
}

} // namespace

int decode_file(named_file in, named_file out) {
    const auto in_buf = std::make_unique<unsigned char[]>(in_capacity);
    const auto out_buf = std::make_unique<unsigned char[]>(out_capacity + kernel_slack);
    reader r{in, in_buf.get()};
    writer w{out, out_buf.get()};

    for (;;) {
        // Fast path: at a group boundary, an optional line end and then a run
        // of groups inside the alphabet, which decode without any special case.
        if (r.len - r.pos >= 2 + line_chars) {
            std::size_t p = r.pos;
            if (r.buf[p] == '\n') p += 1;
            else if (r.buf[p] == '\r' && r.buf[p + 1] == '\n') p += 2;
            if (!make_room(w, line_bytes)) break;
            const std::size_t groups = unpack_groups(r.buf + p, line_groups, w.buf + w.len);
            if (groups > 0) {
                w.len += groups * 3;
                r.pos = p + groups * 4;
                continue;
            }
        }

        // One step of the plain algorithm, for everything else.
        int c1 = next_char(r);
        if (c1 < 0x20) {
            c1 = next_char(r);
            if (c1 < 0x20) break; // two control characters: the body has ended
        }
        const int c2 = next_char(r), c3 = next_char(r), c4 = next_char(r);
        if (c4 == EOF) {
            // The text was cut inside this group: its bytes would be garbage.
            if (!r.failed) std::printf(msg_truncated, in.name);
            flush(w);
            return finish(w, false);
        }
        const unpacked u = unpack_group(c1, c2, c3, c4);
        if (!put_value(w, u.b1) || !put_value(w, u.b2) || !put_value(w, u.b3)) break;
    }

    if (w.failed || !flush(w)) return finish(w, false);
    const long received = verify_checksum(r);
    if (r.failed) return finish(w, false);
    if (received < 0) {
        std::printf(msg_truncated, in.name);
        return finish(w, false);
    }
    const bool match = static_cast<unsigned long>(received) == w.sum;
    if (!match)
        std::printf(msg_mismatch, static_cast<unsigned long>(w.sum),
                    static_cast<unsigned long>(received));
    return finish(w, match);
}
