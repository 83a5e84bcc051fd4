#include "decode.hpp"

#include "format.hpp"
#include "kernels.hpp"
#include "messages.hpp"
#include "pipeline.hpp"
#include "platform.hpp"
#include "status.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The converter's view of both rings: six-bit text from the reader,
// character by character or a run at a time, and decoded bytes for the
// writer, summed here as they are handed over (or, once the checksum stage
// carries the chain, marked for it). Once a stage has given up there is no
// block to fill: `out` is null.
struct decoder {
    pipeline& p;
    // Input: the reader's slot being read, data[pos, len).
    slot* in = nullptr;
    const unsigned char* buf = nullptr;
    std::size_t pos = 0;
    std::size_t len = 0;
    std::uint64_t consumed = 0; // characters in the slots given back
    bool at_end = false;        // the reader's last slot has been reached
    // Output.
    slot* out = nullptr;
    std::size_t summed = 0; // out->data[0, summed) is in `sum`, or is never summed
    std::uint32_t sum = 0;
    bool chain_handed_over = false;
};

// Bytes summed at a time while unpacking whole lines: a whole number of the
// vector checksum's blocks, small enough to stay in the first-level cache.
constexpr std::size_t sum_piece = 4 * 3072;
constexpr std::size_t piece_lines = sum_piece / line_bytes;

// Sums what is pending in whole pieces, leaving the rest for later.
void sum_pieces(decoder& d) {
    const std::size_t n = (d.out->len - d.summed) / sum_piece * sum_piece;
    d.sum = checksum_block(d.sum, d.out->data + d.summed, n);
    d.summed += n;
}

void sum_pending(decoder& d) {
    if (d.chain_handed_over) {
        d.out->sum_here = true;
        d.out->sum_from = d.summed;
    } else {
        d.sum = checksum_block(d.sum, d.out->data + d.summed, d.out->len - d.summed);
    }
    d.summed = d.out->len;
}

bool hand_over(decoder& d) {
    sum_pending(d);
    hand_on_output(d.p);
    d.out = acquire(d.p.out_ring, convert_out_stage);
    d.summed = 0;
    // From this block on, the checksum stage carries the chain.
    if (d.out != nullptr && !d.chain_handed_over && hand_chain_over(d.p))
        d.chain_handed_over = start_summing(d.p, d.out, d.sum);
    return d.out != nullptr;
}

bool make_room(decoder& d, std::size_t n) {
    return d.out->len + n <= d.p.out_ring.capacity || hand_over(d);
}

// The next slot of text. While none has come, what is decoded so far goes
// to the writer: a slow stream is written as it comes.
bool refill(decoder& d) {
    if (d.at_end) return false;
    if (d.in != nullptr) {
        d.consumed += d.len;
        hand_on_input(d.p);
    }
    d.in = next_input(d.p, false);
    if (d.in == nullptr && d.out != nullptr && d.out->len > 0 && !hand_over(d)) return false;
    if (d.in == nullptr) d.in = next_input(d.p);
    if (d.in == nullptr) {
        d.at_end = true;
        return false;
    }
    d.buf = d.in->data;
    d.pos = 0;
    d.len = d.in->len;
    d.at_end = d.in->last;
    return d.len > 0;
}

// The next character that is not a carriage return, or EOF.
int next_char(decoder& d) {
    for (;;) {
        if (d.pos == d.len && !refill(d)) return EOF;
        const int c = d.buf[d.pos++];
        if (c != '\r') return c;
    }
}

// One decoded value: absent (-1) writes nothing, other negatives are written
// but not summed, the rest are written and summed, low eight bits each.
bool put_value(decoder& d, int value) {
    if (value == absent) return true;
    if (!make_room(d, 1)) return false;
    // Only characters outside the alphabet give a negative value: the sum is
    // brought up to it and steps over it. The checksum stage steps over the
    // start of a block only, so there it opens a block of its own.
    if (value < 0) {
        if (!d.chain_handed_over)
            sum_pending(d);
        else if (d.out->len > 0 && !hand_over(d))
            return false;
    }
    d.out->data[d.out->len++] = static_cast<unsigned char>(value & 0xFF);
    if (value < 0) d.summed = d.out->len;
    return true;
}

// The received checksum, or -1 if the text ends before a whole checksum group.
long verify_checksum(decoder& d) {
    int c1 = 0;
    do c1 = next_char(d);
    while (c1 != EOF && c1 < 0x20);
    const int c2 = next_char(d), c3 = next_char(d), c4 = next_char(d);
    if (c4 == EOF) return -1; // EOF stays EOF, so this covers c1 to c3 too
    const unpacked x = unpack_group(c1, c2, c3, c4);
    return static_cast<long>(x.b1 & 0xFF) << 16 | static_cast<long>(x.b2 & 0xFF) << 8 |
           static_cast<long>(x.b3 & 0xFF);
}

// The body, group by group; false if the text ends inside a group (or a stage
// gave up).
bool decode_body(decoder& d) {
    const std::size_t capacity = d.p.out_ring.capacity;
    for (;;) {
        // Fast paths, at a group boundary: whole lines of groups inside the
        // alphabet, then a shorter run of such groups, each after an optional
        // line end; they decode without any special case.
        if (d.len - d.pos >= 2 + line_chars) {
            if (d.out->len + line_bytes > capacity && !hand_over(d)) return false;
            std::size_t lines = 0;
            d.pos += unpack_lines(d.buf + d.pos,
                                  d.len - d.pos,
                                  std::min((capacity - d.out->len) / line_bytes, piece_lines),
                                  d.out->data + d.out->len,
                                  lines);
            d.out->len += lines * line_bytes;
            if (!d.chain_handed_over) sum_pieces(d);
            if (lines > 0) continue;
            const std::size_t p = d.pos + line_end_at(d.buf, d.pos, d.len);
            const std::size_t groups =
                unpack_groups(d.buf + p, line_groups, d.out->data + d.out->len);
            if (groups > 0) {
                d.out->len += groups * 3;
                d.pos = p + groups * 4;
                continue;
            }
        }

        // One step of the plain algorithm, for everything else.
        int c1 = next_char(d);
        if (c1 < 0x20) {
            c1 = next_char(d);
            if (c1 < 0x20) return d.out != nullptr; // two control characters: the body has ended
        }
        const int c2 = next_char(d), c3 = next_char(d), c4 = next_char(d);
        // Cut inside this group: its bytes would be garbage, so none is written.
        if (c4 == EOF) return false;
        const unpacked u = unpack_group(c1, c2, c3, c4);
        if (!put_value(d, u.b1) || !put_value(d, u.b2) || !put_value(d, u.b3)) return false;
    }
}

} // namespace

int decode_file(named_file in, named_file out) {
    return decode_file_in_blocks(in, out, decode_block_bytes, decode_out_bytes);
}

// The converter's part: unpacks what each read returns, sums, and stops as
// soon as the checksum group is in. Messages are printed here, after the
// other stages have finished, so their order never depends on timing.
int decode_file_in_blocks(
    named_file in, named_file out, std::size_t in_block, std::size_t out_block, reading who) {
    pipeline p(in, out, in_block, out_block, false, who);
    std::uint64_t start = 0;
    const bool seekable = input_offset(in.fd, start);
    start_stages(p);

    decoder d{p};
    d.out = acquire(p.out_ring, convert_out_stage);
    if (d.out != nullptr && hand_chain_over(d.p)) d.chain_handed_over = start_summing(p, d.out, 0);
    const bool whole_body = d.out != nullptr && decode_body(d);
    const long received = whole_body ? verify_checksum(d) : -1;
    // The last block goes out; a stage that gave up has stopped the rest.
    const bool stopped = d.out == nullptr;
    if (!stopped) {
        d.out->last = true;
        sum_pending(d);
        hand_on_output(p);
    }
    const std::uint64_t taken = d.consumed + d.pos;
    bool ok = finish_stages(p) && !stopped;
    if (d.chain_handed_over) d.sum = p.stage_sum;

    // Whoever shares the input finds it just after the checksum group.
    if (ok && received >= 0 && seekable && p.read_total > taken &&
        !set_input_offset(in.fd, start + taken)) {
        report(msg_cannot_read, in.name, std::strerror(errno));
        ok = false;
    }
    if (ok && received < 0) {
        report(msg_truncated, in.name);
        ok = false;
    }
    if (ok && static_cast<unsigned long>(received) != d.sum) {
        report(
            msg_mismatch, static_cast<unsigned long>(d.sum), static_cast<unsigned long>(received));
        ok = false;
    }
    return ok ? status_ok : status_failed;
}
