// The conversions on DOS: one loop each, on one thread, that reads a block,
// hands it to the codec and writes what comes back. Blocks and buffers live
// in the program's one segment.
#include "cli.hpp"
#include "decode.hpp"
#include "encode.hpp"
#include "messages.hpp"
#include "status.hpp"
#include "text_shape.hpp"

#include "dos.hpp"
#include "tepsal.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Encoding reads whole lines (48 bytes each) at a time; the text of a block
// is at most tepsal_encode_bound() of it, the tail and a Ctrl-Z added.
constexpr std::size_t encode_block = 12288;
constexpr std::size_t encode_groups = (encode_block + 2) / 3;
constexpr std::size_t encode_room =
    4 * encode_groups + 2 * ((encode_groups + 15) / 16) + TEPSAL_FINAL_MAX + 1;
// Decoding reads text a block at a time; its bytes are at most
// tepsal_decode_bound() of it.
constexpr std::size_t decode_block = 16384;
constexpr std::size_t decode_room = 3 * ((decode_block + 3) / 4);
// A text file of DOS ends in Ctrl-Z unless its length is a multiple of 128.
constexpr std::uint32_t text_record = 128;
constexpr char end_of_text = 0x1A;

union {
    struct {
        unsigned char bytes[encode_block];
        char text[encode_room];
    } encode;
    struct {
        char text[decode_block];
        unsigned char bytes[decode_room];
    } decode;
} buffers;

long read_block(named_file in, void* buffer, std::size_t size) {
    const long n = dos::read(in.fd, buffer, static_cast<unsigned>(size));
    if (n < 0) report(msg_cannot_read, in.name, std::strerror(errno));
    return n;
}

// All of `len` bytes, or the failure reported: DOS tells a full disk by a
// short write.
bool write_block(named_file out, const void* data, std::size_t len) {
    // A write of nothing would cut the file there.
    if (len == 0) return true;
    const long n = dos::write(out.fd, data, static_cast<unsigned>(len));
    if (n == static_cast<long>(len)) return true;
    report(msg_cannot_write, out.name, std::strerror(n < 0 ? errno : dos::disk_full));
    return false;
}

// Cuts a file tepsal created back to `length`: a write of nothing there.
void cut_back(named_file out, std::uint32_t length) {
    std::uint32_t at = 0;
    if (out.owned && !dos::is_device(out.fd) && dos::seek(out.fd, length, dos::from_start, at))
        dos::write(out.fd, "", 0);
}

} // namespace

bool close_output(named_file out, bool report_failure) {
    if (dos::close(out.fd)) return true;
    if (report_failure) report(msg_cannot_write, out.name, std::strerror(errno));
    return false;
}

int encode_file(named_file in, named_file out, bool crlf) {
    tepsal_state codec;
    tepsal_encode_init(&codec, crlf ? TEPSAL_CRLF : 0u);
    std::uint32_t length = 0;      // of the text written
    std::uint32_t before_last = 0; // its length before the block with the tail
    bool ok = true;
    bool whole = false;
    while (ok && !whole) {
        const long n = read_block(in, buffers.encode.bytes, encode_block);
        if (n < 0 || dos::break_requested()) break;
        std::size_t len = tepsal_encode(
            &codec, buffers.encode.bytes, static_cast<std::size_t>(n), buffers.encode.text);
        if (n == 0) {
            len += tepsal_encode_final(&codec, buffers.encode.text + len);
            // In one write with the tail: no second write can fail after it.
            if ((length + len) % text_record != 0 && !dos::is_device(out.fd))
                buffers.encode.text[len++] = end_of_text;
            before_last = length;
            whole = true;
        }
        ok = write_block(out, buffers.encode.text, len);
        length += static_cast<std::uint32_t>(len);
    }
    if (!ok || !whole || dos::break_seen()) {
        // A text that failed must not look whole: without its last block it
        // ends before the checksum group.
        if (whole) cut_back(out, before_last);
        close_output(out, false);
        return status_failed;
    }
    return close_output(out, true) ? status_ok : status_failed;
}

int decode_file(named_file in, named_file out) {
    tepsal_state codec;
    tepsal_decode_init(&codec, 0);
    int status = TEPSAL_MORE;
    bool ok = true;
    text_shape shape;
    while (ok && status == TEPSAL_MORE) {
        const long n = read_block(in, buffers.decode.text, decode_block);
        if (n < 0 || dos::break_requested()) {
            ok = false;
            break;
        }
        if (n == 0) break;
        std::size_t used = 0, written = 0;
        status = tepsal_decode(&codec,
                               buffers.decode.text,
                               static_cast<std::size_t>(n),
                               buffers.decode.bytes,
                               &used,
                               &written);
        shape.look_at(buffers.decode.text, used);
        ok = write_block(out, buffers.decode.bytes, written);
    }
    ok = close_output(out, ok) && ok && !dos::break_seen();
    status = tepsal_decode_final(&codec);
    if (ok && status == TEPSAL_TRUNCATED) {
        report(msg_truncated, in.name);
        tell_if_not_six_bit_text(in.name, shape);
        ok = false;
    }
    if (ok && status == TEPSAL_MISMATCH) {
        report(msg_mismatch,
               static_cast<unsigned long>(tepsal_sum(&codec)),
               static_cast<unsigned long>(tepsal_received_sum(&codec)));
        tell_if_not_six_bit_text(in.name, shape);
        ok = false;
    }
    return ok ? status_ok : status_failed;
}
