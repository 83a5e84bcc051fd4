#include "encode.hpp"

#include "format.hpp"
#include "handoff.hpp"
#include "kernels.hpp"
#include "status.hpp"

#include <cerrno>
#include <memory>
#include <thread>

namespace {

constexpr std::size_t block_lines = encode_block_bytes / line_bytes;
// The last block also carries a short last line and the tail.
constexpr std::size_t out_capacity = block_lines * (line_chars + 1) + line_chars + 8;

// The groups of a short last line, the last one perhaps short. Their bytes
// are in the checksum already.
char* pack_rest(char* dst, const unsigned char* rest, std::size_t n) {
    int column = 0;
    for (std::size_t i = 0; i < n; i += 3) {
        const group g = pack_group(rest[i], i + 1 < n ? rest[i + 1] : absent,
                                   i + 2 < n ? rest[i + 2] : absent);
        for (char ch : g.c) *dst++ = ch;
        if (++column == line_groups) *dst++ = '\n';
    }
    return dst;
}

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

// Two threads: the reader reads blocks and runs the checksum over them, this
// one packs and writes, so the checksum's sequential chain costs no time of
// its own.
int encode_file(named_file in, named_file out) {
    // Everything is allocated before the thread starts, so that a failure
    // leaves nothing running.
    handoff blocks(encode_block_bytes);
    const io_buffer out_buf = make_io_buffer(out_capacity + kernel_slack);
    bool read_failed = false;
    int read_error = 0;
    std::thread reader([&] {
        std::uint32_t sum = 0;
        for (block* b; (b = next_empty(blocks)) != nullptr;) {
            b->len = std::fread(b->data, 1, blocks.capacity, in.file);
            if (b->len < blocks.capacity) {
                if (std::ferror(in.file)) {
                    read_error = errno;
                    read_failed = true;
                    cancel(blocks);
                    return;
                }
                b->last = true;
            }
            b->sum = sum = checksum_block(sum, b->data, b->len);
            const bool last = b->last;
            publish(blocks);
            if (last) return;
        }
    });

    bool written = true;
    for (block* b; (b = next_full(blocks)) != nullptr;) {
        const std::size_t lines = b->len / line_bytes;
        char* const text = reinterpret_cast<char*>(out_buf.get());
        pack_lines(b->data, lines, text);
        char* end = text + lines * (line_chars + 1);
        const bool last = b->last;
        if (last) {
            std::uint32_t sum = b->sum;
            end = pack_rest(end, b->data + lines * line_bytes, b->len % line_bytes);
            end = put_trailer(end, sum);
        }
        release(blocks);
        if (!write_block(out, text, static_cast<std::size_t>(end - text))) {
            written = false;
            cancel(blocks);
            break;
        }
        if (last) break;
    }
    reader.join();
    if (read_failed) report_read_error(in, read_error);
    const bool closed = close_output(out, written);
    return !read_failed && written && closed ? status_ok : status_failed;
}
