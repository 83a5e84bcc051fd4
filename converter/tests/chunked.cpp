/*
 * Feeds a whole input to the encoder or the decoder in chunks of chosen sizes and gathers the
 * output, the sums and the first rule a call broke. Each call reads from a buffer of exactly the
 * chunk's size and writes into one with guard bytes after the promised bound, which are checked
 * when it returns. A broken rule does not stop the run: it is noted, and counts are clamped so
 * that gathering stays inside the buffers. A finished decoding can then be compared with what the
 * reference decoder makes of the same text.
 */
#include "chunked.hpp"

#include "reference.hpp"
#include "tepsal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

bool guard_intact(const std::vector<unsigned char>& buf, std::size_t from) {
    return std::all_of(buf.begin() + static_cast<long>(from), buf.end(), [](unsigned char b) {
        return b == chunk_guard;
    });
}

void note_fault(chunked& r, const std::string& what) {
    if (r.fault.empty()) r.fault = what;
}

// `at` must not lie past the end of `all`, or the subtraction wraps. Ten characters with sizes {4,
// 8} give chunks of 4, 6 and 0.
std::vector<unsigned char>
next_chunk(const std::string& all, std::size_t at, const chunk_sizes& sizes, std::size_t i) {
    const std::size_t left = all.size() - at;
    const std::size_t n = i < sizes.size() ? std::min(sizes[i], left) : left;
    std::vector<unsigned char> chunk(n);
    // An empty vector may have a null data(), which memcpy must not be given even for no bytes.
    if (n > 0) std::memcpy(chunk.data(), all.data() + at, n);
    return chunk;
}

chunked encode_chunked(const std::string& data, const chunk_sizes& sizes, unsigned flags) {
    chunked r;
    tepsal_state s;
    tepsal_encode_init(&s, flags);
    std::size_t at = 0;
    // One round more than there are sizes: the last takes whatever is left, so an empty list means
    // a single call with everything.
    for (std::size_t i = 0; i <= sizes.size(); ++i) {
        const std::vector<unsigned char> src = next_chunk(data, at, sizes, i);
        const std::size_t bound = tepsal_encode_bound(src.size());
        std::vector<unsigned char> dst(bound + chunk_guard_bytes, chunk_guard);
        const std::size_t got =
            tepsal_encode(&s, src.data(), src.size(), reinterpret_cast<char*>(dst.data()));
        // Either sign is enough: a count above the bound, or a touched guard byte behind a count
        // that looks right.
        if (got > bound || !guard_intact(dst, bound))
            note_fault(r, "wrote past tepsal_encode_bound(" + std::to_string(src.size()) + ")");
        r.output.append(reinterpret_cast<const char*>(dst.data()), std::min(got, bound));
        at += src.size();
    }
    std::vector<unsigned char> tail(TEPSAL_FINAL_MAX + chunk_guard_bytes, chunk_guard);
    const std::size_t got = tepsal_encode_final(&s, reinterpret_cast<char*>(tail.data()));
    if (got > TEPSAL_FINAL_MAX || !guard_intact(tail, TEPSAL_FINAL_MAX))
        note_fault(r, "wrote past TEPSAL_FINAL_MAX");
    r.output.append(reinterpret_cast<const char*>(tail.data()),
                    std::min<std::size_t>(got, TEPSAL_FINAL_MAX));
    r.sum = tepsal_sum(&s);
    // Encoding has no result of its own to report, so the status is fixed.
    r.status = TEPSAL_OK;
    return r;
}

chunked decode_chunked(const std::string& text, const chunk_sizes& sizes, unsigned flags) {
    chunked r;
    tepsal_state s;
    tepsal_decode_init(&s, flags);
    int status = TEPSAL_MORE;
    std::size_t at = 0;
    for (std::size_t i = 0; i <= sizes.size(); ++i) {
        const std::vector<unsigned char> src = next_chunk(text, at, sizes, i);
        const std::size_t n = src.size();
        const std::size_t bound = tepsal_decode_bound(n);
        std::vector<unsigned char> dst(bound + chunk_guard_bytes, chunk_guard);
        // Both start out of range, so a call that forgets to set them is caught by the checks
        // below.
        std::size_t used = n + 1, written = bound + 1;
        const int before = status;
        status = tepsal_decode(
            &s, reinterpret_cast<const char*>(src.data()), n, dst.data(), &used, &written);
        if (used > n) note_fault(r, "took more than it was given");
        if (written > bound || !guard_intact(dst, bound))
            note_fault(r, "wrote past tepsal_decode_bound(" + std::to_string(n) + ")");
        // Asking for more is only right once the whole chunk has been taken.
        if (status == TEPSAL_MORE && used != n) note_fault(r, "stopped early without a result");
        if (status != TEPSAL_MORE && status != TEPSAL_OK && status != TEPSAL_MISMATCH)
            note_fault(r, "returned " + std::to_string(status));
        // Once a call has given a result, later ones must repeat it and neither take nor write
        // anything.
        if (before != TEPSAL_MORE && (status != before || used != 0 || written != 0))
            note_fault(r, "went on after the checksum group");
        r.output.append(reinterpret_cast<const char*>(dst.data()), std::min(written, bound));
        r.used += std::min(used, n);
        // Moves on by the whole chunk, even where the decoder stopped inside it; r.used alone
        // counts what was taken. The 11 characters of the text for "abc", cut as {3}, go in as 3
        // and 8, and used comes to 3 + 7 = 10, without the last line end.
        at += n;
    }
    r.status = tepsal_decode_final(&s);
    // If no call reached a result, only the final one can tell, so there is nothing to compare.
    if (status != TEPSAL_MORE && r.status != status) note_fault(r, "the final result differs");
    r.sum = tepsal_sum(&s);
    r.received = tepsal_received_sum(&s);
    return r;
}

// A carriage return already there is not looked at: "\r\n" becomes "\r\r\n".
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The reference's failures are told apart by its message: one with "truncated" in it means a
// truncated text, any other a mismatch.
std::string reference_difference(const std::string& text, const chunked& decoded) {
    const reference_result r = reference_decode(text);
    const int status = r.status == 0                                       ? TEPSAL_OK
                       : r.messages.find("truncated") != std::string::npos ? TEPSAL_TRUNCATED
                                                                           : TEPSAL_MISMATCH;
    if (decoded.status != status)
        return "status " + std::to_string(decoded.status) + ", the reference's " +
               std::to_string(status);
    if (decoded.output != r.output)
        return std::to_string(decoded.output.size()) + " bytes unlike the reference's " +
               std::to_string(r.output.size());
    // The reference's sums are known only from its message, so the same line is built from the
    // decoder's sums and compared whole. They print in upper-case hexadecimal without leading
    // zeros, 0x2AB as 2AB.
    if (status == TEPSAL_MISMATCH) {
        char line[100];
        std::snprintf(line,
                      sizeof line,
                      "Checksums don't match.  Mine: %lX   Received: %lX\n",
                      static_cast<unsigned long>(decoded.sum),
                      static_cast<unsigned long>(decoded.received));
        if (r.messages != line) return "sums unlike the reference's " + r.messages;
    }
    return "";
}
