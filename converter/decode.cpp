#include "decode.hpp"

#include "format.hpp"
#include "handoff.hpp"
#include "kernels.hpp"
#include "messages.hpp"
#include "status.hpp"

#include <cstdio>
#include <functional>
#include <thread>

namespace {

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
    if (!read_block(r.in, r.buf, decode_block_bytes, got)) r.failed = true;
    r.at_end = r.failed || got < decode_block_bytes;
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

// Decoded bytes go into blocks for the writer thread, summed here as they are
// handed over. Once the writer has given up (a write failed) there is no block
// to fill: `cur` is null.
struct writer {
    handoff& blocks;
    block* cur;
    std::size_t summed = 0; // cur->data[0, summed) is in `sum` already
    std::uint32_t sum = 0;
};

void sum_pending(writer& w) {
    w.sum = checksum_block(w.sum, w.cur->data + w.summed, w.cur->len - w.summed);
    w.summed = w.cur->len;
}

bool hand_over(writer& w) {
    sum_pending(w);
    publish(w.blocks);
    w.cur = next_empty(w.blocks);
    w.summed = 0;
    return w.cur != nullptr;
}

bool make_room(writer& w, std::size_t n) {
    return w.cur->len + n <= w.blocks.capacity || hand_over(w);
}

// One decoded value: absent (-1) writes nothing, other negatives are written
// but not summed, the rest are written and summed, low eight bits each.
bool put_value(writer& w, int value) {
    if (value == absent) return true;
    if (!make_room(w, 1)) return false;
    // Only characters outside the alphabet give a negative value: the sum
    // is brought up to it, and it is stepped over.
    if (value < 0) sum_pending(w);
    w.cur->data[w.cur->len++] = static_cast<unsigned char>(value & 0xFF);
    if (value < 0) w.summed = w.cur->len;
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

// The body, group by group; false if the text ends inside a group (or a read
// or the writer failed, which `r` and `w` tell apart).
bool decode_body(reader& r, writer& w) {
    for (;;) {
        // Fast paths, at a group boundary: whole lines of groups inside the
        // alphabet, then a shorter run of such groups, each after an optional
        // line end; they decode without any special case.
        if (r.len - r.pos >= 2 + line_chars) {
            if (w.cur->len + line_bytes > w.blocks.capacity && !hand_over(w)) return false;
            std::size_t lines = 0;
            r.pos += unpack_lines(r.buf + r.pos,
                                  r.len - r.pos,
                                  (w.blocks.capacity - w.cur->len) / line_bytes,
                                  w.cur->data + w.cur->len,
                                  lines);
            w.cur->len += lines * line_bytes;
            if (lines > 0) continue;
            const std::size_t p = r.pos + line_end_at(r.buf, r.pos, r.len);
            const std::size_t groups =
                unpack_groups(r.buf + p, line_groups, w.cur->data + w.cur->len);
            if (groups > 0) {
                w.cur->len += groups * 3;
                r.pos = p + groups * 4;
                continue;
            }
        }

        // One step of the plain algorithm, for everything else.
        int c1 = next_char(r);
        if (c1 < 0x20) {
            c1 = next_char(r);
            if (c1 < 0x20) return true; // two control characters: the body has ended
        }
        const int c2 = next_char(r), c3 = next_char(r), c4 = next_char(r);
        // Cut inside this group: its bytes would be garbage, so none is written.
        if (c4 == EOF) return false;
        const unpacked u = unpack_group(c1, c2, c3, c4);
        if (!put_value(w, u.b1) || !put_value(w, u.b2) || !put_value(w, u.b3)) return false;
    }
}

} // namespace

// Two threads: this one reads, unpacks and sums, the other writes, so the
// work overlaps the slowest part, writing. Messages are printed here, after
// the writer has finished, so their order never depends on timing.
int decode_file(named_file in, named_file out) {
    // Everything is allocated before the thread starts, so that a failure
    // leaves nothing running.
    handoff blocks(out_capacity);
    const io_buffer in_buf = make_io_buffer(decode_block_bytes);
    write_result written;
    std::thread writer_thread(write_blocks, std::ref(blocks), out, std::ref(written));

    reader r{in, in_buf.get()};
    writer w{blocks, next_empty(blocks)};
    const bool whole_body = w.cur != nullptr && decode_body(r, w);
    // The checksum group is read while the writer finishes.
    const long received = whole_body ? verify_checksum(r) : -1;
    if (w.cur != nullptr) {
        w.cur->last = true;
        sum_pending(w);
        publish(blocks);
    }
    writer_thread.join();

    // After a write failure only that is reported: the output is broken anyway.
    bool ok = !r.failed && !written.failed;
    if (ok && received < 0) {
        report(msg_truncated, in.name);
        ok = false;
    }
    if (ok && static_cast<unsigned long>(received) != w.sum) {
        report(
            msg_mismatch, static_cast<unsigned long>(w.sum), static_cast<unsigned long>(received));
        ok = false;
    }
    return finish_writing(out, written) && ok ? status_ok : status_failed;
}
