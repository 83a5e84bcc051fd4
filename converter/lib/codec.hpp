// The codec's state, and the interface the command line uses beside the
// public one: summing on a thread of its own, and the kernel choice.
#pragma once

#include "kernels.hpp"
#include "tepsal.h"

#include <cstdint>
#include <new>

enum class phase : std::uint8_t {
    body,          // at a group or inside one (`held` characters of it)
    checksum_seek, // the body has ended; control characters up to the checksum group
    checksum,      // inside the checksum group
    done,          // the checksum group is in; `status` holds the result
};

struct codec_state {
    std::uint32_t sum = 0;      // of the bytes so far
    std::uint32_t received = 0; // the checksum group's value, once read
    checksum_route route;
    kernel_set kernels = kernel_set::scalar;
    bool crlf = false;
    // Encoding: bytes of an unfinished group, and groups of the line so far.
    // Decoding: characters of an unfinished group.
    std::uint8_t held = 0;
    unsigned char pending[4] = {};
    std::uint8_t column = 0;
    // Decoding.
    phase at = phase::body;
    bool control_seen = false; // one control character passed over at this group
    std::uint8_t status = TEPSAL_MORE;
    // The caller sums (codec_leave_sum); the decoder then stops before a
    // group whose values must not be summed, and waits for the sum back.
    bool caller_sums = false;
    bool sum_wanted = false;
};

static_assert(sizeof(codec_state) <= sizeof(tepsal_state));
static_assert(alignof(codec_state) <= alignof(tepsal_state));

inline codec_state& state_of(tepsal_state* s) {
    return *std::launder(reinterpret_cast<codec_state*>(s));
}
inline const codec_state& state_of(const tepsal_state* s) {
    return *std::launder(reinterpret_cast<const codec_state*>(s));
}
inline codec_state& fresh_state(tepsal_state* s, unsigned flags) {
    auto* c = new (s) codec_state{};
    c->kernels = (flags & TEPSAL_SCALAR) != 0 ? kernel_set::scalar : best_kernels();
    c->crlf = (flags & TEPSAL_CRLF) != 0;
    return *c;
}

// A decoder's result once the checksum group is in and the sum complete.
inline int settle(codec_state& st) {
    st.status = st.sum == st.received ? TEPSAL_OK : TEPSAL_MISMATCH;
    return st.status;
}

// From here on the caller sums the bytes (encoding: the input, decoding: the
// output); returns the sum so far. A decoder then stops before any group
// with a value that is written but not summed, with codec_sum_wanted() true:
// the caller finishes its sum and hands it back, and the codec sums again.
std::uint32_t codec_leave_sum(tepsal_state* s);
bool codec_sum_wanted(const tepsal_state* s);
// The caller's sum of every byte so far; the codec sums itself from here. A
// decoder that has the checksum group settles its status by it.
void codec_take_sum(tepsal_state* s, std::uint32_t sum);

// Encoding: the bytes that finish the line the state is on, 0 at the start
// of a line. From there on whole lines may be packed on other states (in
// caller-sums mode, each fresh), which leave this one as it is.
std::size_t codec_bytes_to_line_start(const tepsal_state* s);

// Decoding: whether the state stands at a group with no control character
// passed over before it, in the body: from there whole lines decode alike on
// any fresh state, and leave this one as it is.
bool codec_at_group_start(const tepsal_state* s);

// Decodes whole well-formed lines, as a decoder at a group start would
// (codec_at_group_start): each an optional line end ("\n" or "\r\n") and 16
// groups inside the alphabet, at most `max_lines` of them, from src[0, n)
// into dst, 48 bytes each. Stops before the first line that is not so.
// Returns the characters taken; `lines` tells how many lines. Reads nothing
// past src[n) and writes nothing past dst[max_lines * 48); sums nothing.
std::size_t codec_decode_lines(unsigned flags,
                               const char* src,
                               std::size_t n,
                               std::size_t max_lines,
                               unsigned char* dst,
                               std::size_t& lines);

// Whether the state's checksum runs on the scalar kernel by now (or the
// scalar set was asked for): a thread of its own would then pay.
bool codec_checksum_falls_back(const tepsal_state* s);

// One stream summed apart from its conversion, a buffer at a time.
struct checksum_run {
    explicit checksum_run(unsigned flags)
        : kernels((flags & TEPSAL_SCALAR) != 0 ? kernel_set::scalar : best_kernels()) {}
    std::uint32_t add(std::uint32_t sum, const unsigned char* data, std::size_t n) {
        return checksum_block(kernels, sum, data, n, route);
    }
    kernel_set kernels;
    checksum_route route;
};
