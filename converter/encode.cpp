#include "encode.hpp"

#include "format.hpp"
#include "kernels.hpp"
#include "pipeline.hpp"
#include "platform.hpp"
#include "status.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Bytes packed and summed at a time: a whole number of the vector
// checksum's blocks, small enough to stay in the first-level cache.
constexpr std::size_t sum_piece = 4 * 3072;

// The text of one input buffer: the line its first bytes complete, its whole
// lines, and in the last buffer a short last line and the tail.
std::size_t text_capacity(std::size_t block) {
    return (block / line_bytes + 2) * (line_chars + 1) + 16;
}

// The groups of a short last line, the last one perhaps short. Their bytes
// are in the checksum already.
char* pack_rest(char* dst, const unsigned char* rest, std::size_t n) {
    int column = 0;
    for (std::size_t i = 0; i < n; i += 3) {
        const group g =
            pack_group(rest[i], i + 1 < n ? rest[i + 1] : absent, i + 2 < n ? rest[i + 2] : absent);
        for (char ch : g.c) *dst++ = ch;
        if (++column == line_groups) *dst++ = '\n';
    }
    return dst;
}

// Bytes of a line that a read left unfinished, carried over to the next.
struct carry {
    unsigned char bytes[line_bytes + kernel_slack];
    std::size_t len = 0;
};

// Packs one buffer's bytes after what is carried, carrying what is left of
// its last line. Returns the end of the text.
char* pack_buffer(const unsigned char* data, std::size_t n, carry& c, char* text) {
    if (c.len > 0) {
        const std::size_t take = std::min(line_bytes - c.len, n);
        std::memcpy(c.bytes + c.len, data, take);
        c.len += take;
        data += take;
        n -= take;
        if (c.len < line_bytes) return text;
        pack_lines(c.bytes, 1, text);
        text += line_chars + 1;
        c.len = 0;
    }
    const std::size_t lines = n / line_bytes;
    pack_lines(data, lines, text);
    text += lines * (line_chars + 1);
    c.len = n % line_bytes;
    std::memcpy(c.bytes, data + lines * line_bytes, c.len);
    return text;
}

} // namespace

std::uint64_t text_length(std::uint64_t n) {
    const std::uint64_t rest_groups = (n % line_bytes + 2) / 3;
    // Whole lines, the short last line (its line end only if a short last
    // group completes it), then two line ends, the checksum group, a line end.
    return n / line_bytes * (line_chars + 1) + rest_groups * group_chars +
           (rest_groups == line_groups ? 1 : 0) + 2 + group_chars + 1;
}

char* put_group(char* dst, int b1, int b2, int b3, std::uint32_t& sum) {
    const group g = pack_group(b1, b2, b3);
    for (char ch : g.c) *dst++ = ch;
    add_checksum(sum, b1);
    add_checksum(sum, b2);
    add_checksum(sum, b3);
    return dst;
}

char* put_trailer(char* dst, std::uint32_t& sum) {
    *dst++ = '\n';
    *dst++ = '\n';
    const std::uint32_t s = sum;
    dst = put_group(dst,
                    static_cast<int>(s >> 16 & 0xFF),
                    static_cast<int>(s >> 8 & 0xFF),
                    static_cast<int>(s & 0xFF),
                    sum);
    *dst++ = '\n';
    return dst;
}

int encode_file(named_file in, named_file out) {
    return encode_file_in_blocks(in, out, encode_block_bytes);
}

// The converter's part: packs each buffer the reader hands over into one for
// the writer, and sums it, or leaves that to the checksum stage.
int encode_file_in_blocks(named_file in, named_file out, std::size_t block, reading who) {
    pipeline p(in, out, block, text_capacity(block), true, who);
    std::uint64_t input_length = 0;
    if (regular_file_length(in.fd, input_length)) p.reserve_limit = text_length(input_length);
    start_stages(p);

    carry c;
    std::uint32_t sum = 0;
    bool chain_handed_over = false;
    std::size_t buffers = 0;
    bool complete_text = false;
    for (;;) {
        slot* const s = next_input(p);
        slot* const t = s != nullptr ? acquire(p.out_ring, convert_out_stage) : nullptr;
        if (t == nullptr) break; // a stage gave up
        char* const text = reinterpret_cast<char*>(t->data);
        char* end = text;
        if (chain_handed_over) {
            end = pack_buffer(s->data, s->len, c, end);
            s->sum_here = true;
        } else {
            // A piece at a time, so that the checksum reads what packing
            // has just brought into the first-level cache.
            for (std::size_t at = 0; at < s->len; at += sum_piece) {
                const std::size_t n = std::min(sum_piece, s->len - at);
                end = pack_buffer(s->data + at, n, c, end);
                sum = checksum_block(sum, s->data + at, n);
            }
            // From the next buffer on, the checksum stage carries the chain.
            chain_handed_over = !s->last && hand_chain_over(p) && start_summing(p, s, sum);
        }
        const bool last = s->last;
        hand_on_input(p);
        ++buffers;
        if (last && !p.read_failed) {
            if (chain_handed_over) {
                if (!wait_summed(p, buffers)) break;
                sum = p.stage_sum;
            }
            end = pack_rest(end, c.bytes, c.len);
            end = put_trailer(end, sum);
            complete_text = true;
        }
        t->len = static_cast<std::size_t>(end - text);
        t->last = last;
        hand_on_output(p);
        if (last) break;
    }
    return finish_stages(p) && complete_text ? status_ok : status_failed;
}
