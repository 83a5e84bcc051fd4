// Six-bit text back to bytes, as a push parser: each call takes what it is
// given, and the state keeps what a group left half done, where the text is
// (body, the checksum group, done) and the sum. Whole lines go through the
// unpacking kernel a run at a time; the state machine handles only the
// edges: a partial line, a CR, a control character, junk, the tail.
#include "codec.hpp"
#include "format.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Bytes summed at a time while unpacking whole lines: a whole number of the
// vector checksum's blocks, small enough to stay in the first-level cache.
constexpr std::size_t sum_piece = 4 * 3072;
constexpr std::size_t piece_lines = sum_piece / line_bytes;

struct call {
    codec_state& st;
    const unsigned char* in;
    std::size_t len;
    unsigned char* out;
    std::size_t room; // tepsal_decode_bound(len): nothing is written past it
    std::size_t pos = 0;
    std::size_t w = 0;
    std::size_t summed = 0; // out[0, summed) is in the sum, or is never summed

    void sum_to(std::size_t end) {
        if (!st.caller_sums)
            st.sum = checksum_block(st.kernels, st.sum, out + summed, end - summed, st.route);
        summed = end;
    }
};

// Whole lines, then a shorter run of groups, each after an optional line
// end, all inside the alphabet: they decode without any special case. The
// kernels write a little past what they decode, so they are given only what
// leaves that inside the room. False if they took nothing.
bool decode_run(call& c) {
    const std::size_t free = c.room - c.w;
    const std::size_t max_lines =
        free >= unpack_write_past ? std::min((free - unpack_write_past) / line_bytes, piece_lines)
                                  : 0;
    if (max_lines > 0) {
        std::size_t lines = 0;
        c.pos +=
            unpack_lines(c.st.kernels, c.in + c.pos, c.len - c.pos, max_lines, c.out + c.w, lines);
        c.w += lines * line_bytes;
        if (c.w - c.summed >= sum_piece) c.sum_to(c.w - (c.w - c.summed) % sum_piece);
        if (lines > 0) return true;
    }
    const std::size_t p = c.pos + line_end_at(c.in, c.pos, c.len);
    const std::size_t limit =
        free >= unpack_write_past
            ? std::min<std::size_t>((free - unpack_write_past) / group_bytes, line_groups)
            : 0;
    const std::size_t groups =
        limit > 0 ? unpack_groups(c.st.kernels, c.in + p, limit, c.out + c.w) : 0;
    if (groups == 0) return false;
    c.w += groups * group_bytes;
    c.pos = p + groups * group_chars;
    return true;
}

// One decoded value: absent (-1) writes nothing, other negatives are written
// but not summed, the rest are written and summed, low eight bits each.
void put_value(call& c, int value) {
    if (value == absent) return;
    if (value < 0) c.sum_to(c.w);
    c.out[c.w++] = static_cast<unsigned char>(value & 0xFF);
    if (value < 0) c.summed = c.w;
}

// Takes characters until the checksum group is in, the input ends, or (the
// caller summing) a group must wait for the caller's sum.
void run(call& c) {
    codec_state& st = c.st;
    while (c.pos < c.len) {
        if (st.at == phase::body && st.held == 0 && !st.control_seen &&
            c.len - c.pos >= 2 + line_chars && decode_run(c))
            continue;
        const unsigned ch = c.in[c.pos++];
        if (ch == '\r') continue;
        switch (st.at) {
        case phase::body:
            if (st.held == 0 && ch < 0x20) {
                // One control character between groups is passed over; two
                // end the body.
                if (st.control_seen) st.at = phase::checksum_seek;
                st.control_seen = !st.control_seen;
                continue;
            }
            if (st.held < 3) {
                st.pending[st.held++] = static_cast<unsigned char>(ch);
                continue;
            }
            {
                const unpacked u =
                    unpack_group(st.pending[0], st.pending[1], st.pending[2], static_cast<int>(ch));
                if (st.caller_sums && (u.b1 < absent || u.b2 < absent || u.b3 < absent)) {
                    // Its last character stays in the input for the next call.
                    --c.pos;
                    st.sum_wanted = true;
                    return;
                }
                put_value(c, u.b1);
                put_value(c, u.b2);
                put_value(c, u.b3);
            }
            st.held = 0;
            st.control_seen = false;
            continue;
        case phase::checksum_seek:
            if (ch < 0x20) continue;
            st.pending[0] = static_cast<unsigned char>(ch);
            st.held = 1;
            st.at = phase::checksum;
            continue;
        case phase::checksum:
            if (st.held < 3) {
                st.pending[st.held++] = static_cast<unsigned char>(ch);
                continue;
            }
            {
                const unpacked x =
                    unpack_group(st.pending[0], st.pending[1], st.pending[2], static_cast<int>(ch));
                st.received = static_cast<std::uint32_t>(x.b1 & 0xFF) << 16 |
                              static_cast<std::uint32_t>(x.b2 & 0xFF) << 8 |
                              static_cast<std::uint32_t>(x.b3 & 0xFF);
            }
            st.held = 0;
            st.at = phase::done;
            return;
        case phase::done:
            return;
        }
    }
}

} // namespace

std::size_t codec_decode_lines(unsigned flags,
                               const char* src,
                               std::size_t n,
                               std::size_t max_lines,
                               unsigned char* dst,
                               std::size_t& lines) {
    const kernel_set kernels = (flags & TEPSAL_SCALAR) != 0 ? kernel_set::scalar : best_kernels();
    const auto* in = reinterpret_cast<const unsigned char*>(src);
    lines = 0;
    if (max_lines == 0) return 0;
    // The kernels write a little past the lines they decode: all but the
    // last line go straight to dst, the last through a copy.
    std::size_t taken = unpack_lines(kernels, in, n, max_lines - 1, dst, lines);
    if (lines < max_lines - 1) return taken;
    unsigned char last[line_bytes + unpack_write_past];
    std::size_t one = 0;
    taken += unpack_lines(kernels, in + taken, n - taken, 1, last, one);
    if (one == 1) {
        std::memcpy(dst + lines * line_bytes, last, line_bytes);
        ++lines;
    }
    return taken;
}

extern "C" {

void tepsal_decode_init(tepsal_state* s, unsigned flags) {
    fresh_state(s, flags);
}

size_t tepsal_decode_bound(size_t len) {
    // Three characters of a group held, each four more completing a group
    // of three bytes.
    return (len / 4 + (len % 4 + 3) / 4) * group_bytes;
}

int tepsal_decode(
    tepsal_state* s, const char* src, size_t len, void* dst, size_t* used, size_t* written) {
    codec_state& st = state_of(s);
    *used = 0;
    *written = 0;
    if (st.at == phase::done) return st.status;
    if (st.sum_wanted) return TEPSAL_MORE;
    call c{st,
           reinterpret_cast<const unsigned char*>(src),
           len,
           static_cast<unsigned char*>(dst),
           tepsal_decode_bound(len)};
    run(c);
    c.sum_to(c.w);
    *used = c.pos;
    *written = c.w;
    if (st.at != phase::done) return TEPSAL_MORE;
    // Summed by the caller, the result waits for its sum (codec_take_sum).
    if (st.caller_sums) {
        st.status = TEPSAL_OK;
        return TEPSAL_OK;
    }
    return settle(st);
}

int tepsal_decode_final(tepsal_state* s) {
    const codec_state& st = state_of(s);
    return st.at == phase::done ? static_cast<int>(st.status) : static_cast<int>(TEPSAL_TRUNCATED);
}

int tepsal_decode_buffer(const char* src, size_t len, void* dst, size_t* written) {
    tepsal_state s;
    tepsal_decode_init(&s, 0);
    std::size_t used = 0;
    tepsal_decode(&s, src, len, dst, &used, written);
    return tepsal_decode_final(&s);
}

} // extern "C"
