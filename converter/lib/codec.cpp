// What encoding and decoding share: the version, the checksum, the sums.
#include "codec.hpp"
#include "format.hpp"

// Thin entry points over codec_state: reading its sums and flags, and handing the summing over to
// the caller and back. codec_leave_sum starts that mode, codec_sum_wanted shows that a decoder has
// stopped for the sum, and codec_take_sum ends it.
#define TEPSAL_TEXT(x) #x
// The extra macro level lets the version macros expand first; # applied to them directly would
// give their names, not their numbers.
#define TEPSAL_VERSION_TEXT(major, minor, patch)                                                   \
    TEPSAL_TEXT(major) "." TEPSAL_TEXT(minor) "." TEPSAL_TEXT(patch)

extern "C" {

const char* tepsal_version(void) {
    return TEPSAL_VERSION_TEXT(TEPSAL_VERSION_MAJOR, TEPSAL_VERSION_MINOR, TEPSAL_VERSION_PATCH);
}

uint32_t tepsal_checksum(uint32_t sum, const void* src, size_t n) {
    checksum_run run(0);
    return run.add(sum & checksum_mask, static_cast<const unsigned char*>(src), n);
}

uint32_t tepsal_sum(const tepsal_state* s) {
    return state_of(s).sum;
}

uint32_t tepsal_received_sum(const tepsal_state* s) {
    return state_of(s).received;
}

} // extern "C"

std::uint32_t codec_leave_sum(tepsal_state* s) {
    codec_state& st = state_of(s);
    st.caller_sums = true;
    return st.sum;
}

bool codec_sum_wanted(const tepsal_state* s) {
    return state_of(s).sum_wanted;
}

void codec_take_sum(tepsal_state* s, std::uint32_t sum) {
    codec_state& st = state_of(s);
    st.sum = sum & checksum_mask;
    st.caller_sums = false;
    st.sum_wanted = false;
    // A decoder that finished in caller-sums mode holds only a provisional TEPSAL_OK; the
    // comparison with the received sum happens here.
    if (st.at == phase::done && st.status != TEPSAL_MORE) settle(st);
}

std::size_t codec_bytes_to_line_start(const tepsal_state* s) {
    const codec_state& st = state_of(s);
    // Without this a line start would give 48. With column 5 and held 2 the result is (16 - 5) * 3
    // - 2 = 31.
    if (st.column == 0 && st.held == 0) return 0;
    return static_cast<std::size_t>((line_groups - st.column) * group_bytes - st.held);
}

bool codec_at_group_start(const tepsal_state* s) {
    const codec_state& st = state_of(s);
    return st.at == phase::body && st.held == 0 && !st.control_seen && !st.sum_wanted;
}

bool codec_checksum_falls_back(const tepsal_state* s) {
    const codec_state& st = state_of(s);
    return checksum_falls_back(st.kernels, st.route);
}
