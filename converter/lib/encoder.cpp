// Bytes to six-bit text, a chunk at a time: whole lines go through the
// packing kernel, and the state carries the groups of an unfinished line
// (their text is written at once) and the one to two bytes of an unfinished
// group.
#include "codec.hpp"
#include "format.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Bytes packed and summed at a time: a whole number of the vector
// checksum's blocks, small enough to stay in the first-level cache.
constexpr std::size_t sum_piece = 4 * 3072;

char* put_line_end(char* out, bool crlf) {
    if (crlf) *out++ = '\r';
    *out++ = '\n';
    return out;
}

char* put_group(codec_state& st, char* out, int b1, int b2, int b3) {
    const group g = pack_group(b1, b2, b3);
    std::memcpy(out, g.c, group_chars);
    out += group_chars;
    if (++st.column == line_groups) {
        st.column = 0;
        out = put_line_end(out, st.crlf);
    }
    return out;
}

// Packs src[0, n); `after` more bytes of the caller's follow them, which the
// kernel may read past the last line.
char* pack_piece(
    codec_state& st, const unsigned char* p, std::size_t n, std::size_t after, char* out) {
    if (st.held > 0) {
        for (; st.held < group_bytes && n > 0; --n) st.pending[st.held++] = *p++;
        if (st.held < group_bytes) return out;
        st.held = 0;
        out = put_group(st, out, st.pending[0], st.pending[1], st.pending[2]);
    }
    for (; st.column != 0 && n >= group_bytes; p += group_bytes, n -= group_bytes)
        out = put_group(st, out, p[0], p[1], p[2]);
    if (st.column == 0) {
        const std::size_t line_text = line_chars + (st.crlf ? 2 : 1);
        const std::size_t lines = n / line_bytes;
        // The caller's bytes end where they end: a last line too near the end
        // for the kernel's reads goes through a copy.
        const std::size_t direct =
            n - lines * line_bytes + after >= pack_read_past || lines == 0 ? lines : lines - 1;
        pack_lines(st.kernels, p, direct, out, st.crlf);
        out += direct * line_text;
        p += direct * line_bytes;
        n -= direct * line_bytes;
        if (direct < lines) {
            unsigned char last[line_bytes + pack_read_past] = {};
            std::memcpy(last, p, line_bytes);
            pack_lines(st.kernels, last, 1, out, st.crlf);
            out += line_text;
            p += line_bytes;
            n -= line_bytes;
        }
    }
    for (; n >= group_bytes; p += group_bytes, n -= group_bytes)
        out = put_group(st, out, p[0], p[1], p[2]);
    for (; n > 0; --n) st.pending[st.held++] = *p++;
    return out;
}

} // namespace

extern "C" {

uint64_t tepsal_text_length(uint64_t bytes, unsigned flags) {
    const std::uint64_t line_end = (flags & TEPSAL_CRLF) != 0 ? 2 : 1;
    const std::uint64_t lines = bytes / line_bytes;
    const std::uint64_t rest_groups = (bytes % line_bytes + 2) / 3;
    // After the whole lines: the short last line (its line end only if a
    // short last group completes it), then two line ends, the checksum group
    // and a line end; at most 76 characters.
    const std::uint64_t rest = rest_groups * group_chars +
                               (rest_groups == line_groups ? line_end : 0) + group_chars +
                               3 * line_end;
    const std::uint64_t line_text = line_chars + line_end;
    // A text longer than a uint64_t can count (inputs from about 1.36e19
    // bytes) is reported as UINT64_MAX, never as a wrapped smaller length.
    if (lines > (UINT64_MAX - rest) / line_text) return UINT64_MAX;
    return lines * line_text + rest;
}

void tepsal_encode_init(tepsal_state* s, unsigned flags) {
    fresh_state(s, flags);
}

size_t tepsal_encode_bound(size_t len) {
    // Two bytes held and 15 groups on the line already, CR LF line ends.
    const std::size_t groups = len / 3 + (len % 3 + 2) / 3;
    if (groups > SIZE_MAX / 9 * 2) return SIZE_MAX;
    return groups * group_chars + (groups + line_groups - 1) / line_groups * 2;
}

size_t tepsal_encode(tepsal_state* s, const void* src, size_t len, char* dst) {
    codec_state& st = state_of(s);
    if (st.at == phase::done) return 0;
    const auto* p = static_cast<const unsigned char*>(src);
    char* out = dst;
    // A piece at a time, so that the checksum reads what packing has just
    // brought into the first-level cache.
    while (len > 0) {
        const std::size_t n = std::min(len, sum_piece);
        out = pack_piece(st, p, n, len - n, out);
        if (!st.caller_sums) st.sum = checksum_block(st.kernels, st.sum, p, n, st.route);
        p += n;
        len -= n;
    }
    return static_cast<std::size_t>(out - dst);
}

size_t tepsal_encode_final(tepsal_state* s, char* dst) {
    codec_state& st = state_of(s);
    if (st.at == phase::done) return 0;
    char* out = dst;
    if (st.held > 0)
        out = put_group(st, out, st.pending[0], st.held > 1 ? st.pending[1] : absent, absent);
    st.held = 0;
    out = put_line_end(out, st.crlf);
    out = put_line_end(out, st.crlf);
    const std::uint32_t sum = st.sum;
    const group g = pack_group(static_cast<int>(sum >> 16 & 0xFF),
                               static_cast<int>(sum >> 8 & 0xFF),
                               static_cast<int>(sum & 0xFF));
    std::memcpy(out, g.c, group_chars);
    out = put_line_end(out + group_chars, st.crlf);
    st.at = phase::done;
    st.status = TEPSAL_OK;
    return static_cast<std::size_t>(out - dst);
}

size_t tepsal_encode_buffer(const void* src, size_t len, char* dst, unsigned flags) {
    tepsal_state s;
    tepsal_encode_init(&s, flags);
    const std::size_t body = tepsal_encode(&s, src, len, dst);
    return body + tepsal_encode_final(&s, dst + body);
}

} // extern "C"
