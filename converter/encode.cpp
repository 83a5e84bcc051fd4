#include "encode.hpp"

#include "format.hpp"
#include "handoff.hpp"
#include "kernels.hpp"
#include "platform.hpp"
#include "status.hpp"

#include <functional>
#include <thread>

namespace {

constexpr std::size_t block_lines = encode_block_bytes / line_bytes;
// The six-bit text of one block; the last also carries a short last line and the tail.
constexpr std::size_t text_capacity = block_lines * (line_chars + 1) + line_chars + 8;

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

// The text's length is known from a regular input's: reserving the output's
// blocks at once spares the file system allocating them a page at a time,
// which makes writing about a fifth faster. The file's length still grows
// only as it is written. Returns the length reserved, 0 for none.
std::uint64_t reserve_text_space(named_file in, named_file out) {
    std::uint64_t input_length = 0;
    if (!regular_file_length(in.fd, input_length)) return 0;
    const std::uint64_t length = text_length(input_length);
    return reserve_space(out.fd, 0, length) ? length : 0;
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

// Two threads: this one reads, sums and packs, the other writes, so the work
// overlaps the slowest part, writing. Messages are printed here; a write
// failure only after the writer has finished, so their order never depends
// on timing.
int encode_file(named_file in, named_file out) {
    // Everything is allocated before the thread starts, so that a failure
    // leaves nothing running.
    handoff blocks(text_capacity);
    const io_buffer in_buf = make_io_buffer(encode_block_bytes + kernel_slack);
    write_result written;
    const std::uint64_t reserved = reserve_text_space(in, out);
    std::thread writer_thread(write_blocks, std::ref(blocks), out, std::ref(written));

    bool read_ok = true;
    std::uint32_t sum = 0;
    std::uint64_t total = 0;
    for (block* b; (b = next_empty(blocks)) != nullptr;) {
        std::size_t got = 0;
        read_ok = read_block(in, in_buf.get(), encode_block_bytes, got);
        const std::size_t lines = got / line_bytes;
        char* const text = reinterpret_cast<char*>(b->data);
        pack_lines(in_buf.get(), lines, text);
        char* end = text + lines * (line_chars + 1);
        sum = checksum_block(sum, in_buf.get(), lines * line_bytes);
        b->last = !read_ok || got < encode_block_bytes;
        if (b->last && read_ok) {
            // The short last line, then the tail with the checksum.
            const unsigned char* rest = in_buf.get() + lines * line_bytes;
            const std::size_t n = got % line_bytes;
            sum = checksum_block(sum, rest, n);
            end = pack_rest(end, rest, n);
            end = put_trailer(end, sum);
        }
        b->len = static_cast<std::size_t>(end - text);
        total += b->len;
        const bool last = b->last;
        publish(blocks);
        if (last) break;
    }
    writer_thread.join();
    // A text shorter than reserved (a read or write failed, or the input
    // shrank while it was read) leaves reserved blocks past its end.
    if (total < reserved || written.failed || !read_ok) release_space(out.fd);
    return finish_writing(out, written) && read_ok ? status_ok : status_failed;
}
