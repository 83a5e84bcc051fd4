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

// At the console Ctrl-Z ends the input, as it does for COPY CON; in a file
// it is a byte like any other.
bool console_ended = false;

bool is_console_input(int handle) {
    const int info = dos::device_info(handle);
    return info >= 0 && (info & 0x81) == 0x81;
}

long read_block(named_file in, void* buffer, std::size_t size) {
    if (console_ended) return 0;
    long n = dos::read(in.fd, buffer, static_cast<unsigned>(size));
    if (n < 0) report(msg_cannot_read, in.name, std::strerror(errno));
    if (n > 0 && is_console_input(in.fd)) {
        const auto* bytes = static_cast<const char*>(buffer);
        for (long i = 0; i < n; ++i) {
            if (bytes[i] == end_of_text) {
                n = i;
                console_ended = true;
            }
        }
    }
    return n;
}

// All of `len` bytes, or the failure reported: DOS tells a full disk by a
// short write. `taken` is what DOS says it took.
bool write_block(named_file out, const void* data, std::size_t len, long& taken) {
    taken = 0;
    // A write of nothing would cut the file there.
    if (len == 0) return true;
    taken = dos::write(out.fd, data, static_cast<unsigned>(len));
    if (taken == static_cast<long>(len)) return true;
    report(msg_cannot_write, out.name, std::strerror(taken < 0 ? errno : dos::disk_full));
    return false;
}

// Ctrl-Z, where DOS text ends, over what a failed write left.
constexpr std::size_t end_fill_size = 128;
char end_fill[end_fill_size];

// Writes `count` Ctrl-Z from `offset` on, over bytes already there (no new
// space needed). False, with errno, if that failed.
bool fill_with_end(int handle, std::uint32_t offset, std::uint32_t count) {
    std::uint32_t at = 0;
    if (!dos::seek(handle, static_cast<std::int32_t>(offset), dos::from_start, at)) return false;
    std::memset(end_fill, end_of_text, end_fill_size);
    while (count > 0) {
        const unsigned n = count < end_fill_size ? count : end_fill_size;
        const long written = dos::write(handle, end_fill, n);
        if (written != static_cast<long>(n)) {
            if (written >= 0) errno = dos::disk_full;
            return false;
        }
        count -= n;
    }
    return true;
}

// True when nothing but Ctrl-Z follows `offset` (or nothing at all).
bool ends_at(int handle, std::uint32_t offset) {
    std::uint32_t at = 0;
    if (!dos::seek(handle, static_cast<std::int32_t>(offset), dos::from_start, at)) return false;
    for (;;) {
        const long n = dos::read(handle, end_fill, end_fill_size);
        if (n <= 0) return n == 0;
        for (long i = 0; i < n; ++i)
            if (end_fill[i] != end_of_text) return false;
    }
}

// The tail with the checksum group goes into a file in two steps: first as
// as many Ctrl-Z, which takes its room, then over them. A full disk then
// leaves no checksum group behind, whatever the driver does after it.
bool write_tail(named_file out, const char* text, std::size_t len, long& taken) {
    std::uint32_t here = 0, at = 0;
    if (dos::is_device(out.fd) || !dos::seek(out.fd, 0, dos::from_here, here))
        return write_block(out, text, len, taken);
    std::memset(end_fill, end_of_text, end_fill_size);
    for (std::size_t done = 0; done < len; done += end_fill_size) {
        const std::size_t n = len - done < end_fill_size ? len - done : end_fill_size;
        if (!write_block(out, end_fill, n, taken)) {
            taken += static_cast<long>(done);
            return false;
        }
    }
    if (!dos::seek(out.fd, static_cast<std::int32_t>(here), dos::from_start, at)) {
        report(msg_cannot_write, out.name, std::strerror(errno));
        taken = static_cast<long>(len);
        return false;
    }
    return write_block(out, text, len, taken);
}

// Takes a file tepsal created back to `length` after a failed write that
// took `taken` bytes past it: what the text must never end in there is a
// checksum group, for TYPE or the decoder. Those bytes (or all past
// `length`, if the file says more) are overwritten with Ctrl-Z and then cut
// with a write of nothing. Not every driver does both: DOSBox's for disk
// images ignores the cut, and after a full disk drops what the same handle
// writes, so the file is opened again (`out` then has that handle) and
// looked at, and filled again through the new handle if need be. False,
// with errno, if the text may still look whole.
bool cut_back(named_file& out, std::uint32_t length, long taken) {
    if (!out.owned || dos::is_device(out.fd)) return true;
    std::uint32_t end = 0, at = 0;
    if (!dos::seek(out.fd, 0, dos::from_end, end)) return false;
    std::uint32_t left = taken > 0 ? static_cast<std::uint32_t>(taken) : 0;
    if (end > length && end - length > left) left = end - length;
    fill_with_end(out.fd, length, left);
    if (dos::seek(out.fd, static_cast<std::int32_t>(length), dos::from_start, at))
        dos::write(out.fd, "", 0);
    if (!dos::close(out.fd)) return false;
    out.fd = dos::open(out.name, dos::for_update);
    if (out.fd < 0) return false;
    if (ends_at(out.fd, length)) return true;
    if (!dos::seek(out.fd, 0, dos::from_end, end)) return false;
    if (!fill_with_end(out.fd, length, end > length ? end - length : 0)) return false;
    if (ends_at(out.fd, length)) return true;
    errno = dos::disk_full;
    return false;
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
    std::uint32_t before_last = 0; // its length before the write with the tail
    long taken = 0;                // what the last write took
    bool ok = true;
    bool whole = false;
    while (ok && !whole) {
        const long n = read_block(in, buffers.encode.bytes, encode_block);
        if (n < 0 || dos::break_requested()) break;
        std::size_t len = tepsal_encode(
            &codec, buffers.encode.bytes, static_cast<std::size_t>(n), buffers.encode.text);
        if (n == 0) {
            len += tepsal_encode_final(&codec, buffers.encode.text + len);
            // With the tail: no write can fail after it.
            // Only a text file tepsal creates is closed so: on a device, or
            // appended to standard output, it would stop TYPE halfway.
            if ((length + len) % text_record != 0 && out.owned && !dos::is_device(out.fd))
                buffers.encode.text[len++] = end_of_text;
            before_last = length;
            whole = true;
        }
        ok = whole ? write_tail(out, buffers.encode.text, len, taken)
                   : write_block(out, buffers.encode.text, len, taken);
        length += static_cast<std::uint32_t>(len);
    }
    if (!ok || !whole || dos::break_seen()) {
        // A text that failed must not look whole: without its last write it
        // ends before the checksum group. Said again if it may still look so.
        if (whole && !cut_back(out, before_last, taken))
            report(msg_cannot_write, out.name, std::strerror(errno));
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
        long taken = 0;
        ok = write_block(out, buffers.decode.bytes, written, taken);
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
