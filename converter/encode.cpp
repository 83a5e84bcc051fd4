#include "encode.hpp"

#include "format.hpp"
#include "kernels.hpp"
#include "status.hpp"

#include <memory>

namespace {

// Large blocks, so the work is not drowned in calls; whole lines, so only the
// last block can end inside one.
constexpr std::size_t in_capacity = encode_block_bytes;
constexpr std::size_t block_lines = in_capacity / line_bytes;
// The last block also carries a short last line and the tail.
constexpr std::size_t out_capacity = block_lines * (line_chars + 1) + line_chars + 8;

} // namespace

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
    dst = put_group(dst, static_cast<int>(s >> 16 & 0xFF), static_cast<int>(s >> 8 & 0xFF),
                    static_cast<int>(s & 0xFF), sum);
    *dst++ = '\n';
    return dst;
}

int encode_file(named_file in, named_file out) {
    const auto in_buf = std::make_unique<unsigned char[]>(in_capacity + kernel_slack);
    const auto out_buf = std::make_unique<char[]>(out_capacity);
    std::uint32_t sum = 0;
    for (;;) {
        std::size_t got = 0;
        if (!read_block(in, in_buf.get(), in_capacity, got)) {
            close_output(out, true);
            return status_failed;
        }
        const std::size_t lines = got / line_bytes;
        sum = checksum_block(sum, in_buf.get(), lines * line_bytes);
        pack_lines(in_buf.get(), lines, out_buf.get());
        char* end = out_buf.get() + lines * (line_chars + 1);
        const bool last = got < in_capacity;
        if (last) {
            // The short last line: its groups, the last one perhaps short.
            const unsigned char* rest = in_buf.get() + lines * line_bytes;
            const std::size_t n = got % line_bytes;
            int column = 0;
            for (std::size_t i = 0; i < n; i += 3) {
                end = put_group(end, rest[i], i + 1 < n ? rest[i + 1] : absent,
                                i + 2 < n ? rest[i + 2] : absent, sum);
                if (++column == line_groups) *end++ = '\n';
            }
            end = put_trailer(end, sum);
        }
        if (!write_block(out, out_buf.get(), static_cast<std::size_t>(end - out_buf.get()))) {
            close_output(out, false);
            return status_failed;
        }
        if (last) return close_output(out, true) ? status_ok : status_failed;
    }
}
