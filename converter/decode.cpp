#include "decode.hpp"

#include "cli.hpp"
#include "codec.hpp"
#include "codec_flags.hpp"
#include "format.hpp"
#include "messages.hpp"
#include "pipeline.hpp"
#include "platform.hpp"
#include "shared.hpp"
#include "status.hpp"
#include "text_shape.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The converter's view of both rings: six-bit text from the reader, handed
// to the codec a slot at a time, and decoded bytes for the writer, summed by
// the codec (or, once the checksum stage carries the chain, marked for it).
// Once a stage has given up there is no block to fill: `out` is null.
struct decoder {
    pipeline& p;
    tepsal_state codec{};
    // Input: the reader's slot being read, data[pos, len).
    slot* in = nullptr;
    std::size_t pos = 0;
    std::size_t len = 0;
    std::uint64_t consumed = 0; // characters in the slots given back
    bool at_end = false;        // the reader's last slot has been reached
    // Output.
    slot* out = nullptr;
    std::size_t handed = 0; // output slots handed on
    bool chain_handed_over = false;
    bool chain_taken_back = false;
    // Whole lines go to the workers while the checksum stage sums them.
    bool shared = false;
    line_speculation speculation{};
    text_shape shape{}; // of the text handed to the codec
};

// Starts the checksum stage with the current output slot, if it should run.
void maybe_hand_chain_over(decoder& d) {
    if (d.chain_handed_over || d.chain_taken_back ||
        !hand_chain_over(d.p, codec_checksum_falls_back(&d.codec)))
        return;
    d.chain_handed_over = start_summing(d.p, d.out, tepsal_sum(&d.codec));
    if (d.chain_handed_over) codec_leave_sum(&d.codec);
}

void hand_on(decoder& d) {
    d.out->sum_here = d.chain_handed_over;
    hand_on_output(d.p);
    ++d.handed;
}

bool hand_over(decoder& d) {
    hand_on(d);
    d.out = acquire(d.p.out_ring, convert_out_stage);
    if (d.out != nullptr) maybe_hand_chain_over(d);
    return d.out != nullptr;
}

// The codec has met a value it writes but must not sum: the converter takes
// the chain back from the checksum stage and has the codec sum the rest.
bool take_chain_back(decoder& d) {
    if (d.out->len > 0 && !hand_over(d)) return false;
    if (!wait_summed(d.p, d.handed)) return false;
    codec_take_sum(&d.codec, d.p.stage_sum);
    d.chain_handed_over = false;
    d.chain_taken_back = true;
    return true;
}

// The next slot of text. While none has come, what is decoded so far goes
// to the writer: a slow stream is written as it comes.
bool refill(decoder& d) {
    if (d.at_end) return false;
    if (d.in != nullptr) {
        d.consumed += d.len;
        hand_on_input(d.p);
    }
    d.in = next_input(d.p, false);
    if (d.in == nullptr && d.out->len > 0 && !hand_over(d)) return false;
    if (d.in == nullptr) d.in = next_input(d.p);
    if (d.in == nullptr) {
        d.at_end = true;
        return false;
    }
    d.pos = 0;
    d.len = d.in->len;
    d.at_end = d.in->last;
    return d.len > 0;
}

// Hands the text to the codec until the checksum group is in, the text ends
// or a stage gives up. Each call gets as much as the room left in the output
// block holds the bytes of.
int decode_text(decoder& d) {
    const std::size_t capacity = d.p.out_ring.capacity;
    int status = TEPSAL_MORE;
    while (status == TEPSAL_MORE) {
        if (d.pos == d.len && !refill(d)) break;
        if (d.out == nullptr) break;
        if (capacity - d.out->len < line_bytes && !hand_over(d)) break;
        const std::size_t room = capacity - d.out->len;
        std::size_t n = std::min(d.len - d.pos, room / 3 * 4);
        if (d.shared && d.chain_handed_over) {
            const shared_step step =
                decode_shared(d.p.workers,
                              d.speculation,
                              d.codec,
                              codec_flags(),
                              reinterpret_cast<const char*>(d.in->data) + d.pos,
                              d.len - d.pos,
                              d.out->data + d.out->len,
                              room);
            d.shape.look_at(reinterpret_cast<const char*>(d.in->data) + d.pos, step.used);
            d.pos += step.used;
            d.out->len += step.written;
            if (step.used > 0) continue;
            n = std::min(n, step.alone);
        }
        std::size_t used = 0, written = 0;
        status = tepsal_decode(&d.codec,
                               reinterpret_cast<const char*>(d.in->data) + d.pos,
                               n,
                               d.out->data + d.out->len,
                               &used,
                               &written);
        d.shape.look_at(reinterpret_cast<const char*>(d.in->data) + d.pos, used);
        d.pos += used;
        d.out->len += written;
        if (codec_sum_wanted(&d.codec) && !take_chain_back(d)) break;
    }
    return status;
}

} // namespace

int decode_file(named_file in, named_file out) {
    std::uint64_t length = 0;
    if (converter_threads(regular_file_length(in.fd, length)) > 1)
        return decode_file_in_blocks(in, out, shared_decode_block_bytes, shared_decode_out_bytes);
    return decode_file_in_blocks(in, out, decode_block_bytes, decode_out_bytes);
}

// The converter's part: decodes what each read returns and stops as soon as
// the checksum group is in. Messages are printed here, after the other
// stages have finished, so their order never depends on timing.
int decode_file_in_blocks(
    named_file in, named_file out, std::size_t in_block, std::size_t out_block, reading who) {
    pipeline p(in, out, in_block, out_block, false, who);
    std::uint64_t start = 0;
    const bool seekable = input_offset(in.fd, start);
    start_stages(p);

    decoder d{p};
    tepsal_decode_init(&d.codec, codec_flags());
    note_codec_kernels(state_of(&d.codec).kernels);
    d.shared = p.workers.size() > 1;
    d.out = acquire(p.out_ring, convert_out_stage);
    if (d.out != nullptr) {
        maybe_hand_chain_over(d);
        decode_text(d);
    }
    // The last block goes out; a stage that gave up has stopped the rest.
    const bool stopped = d.out == nullptr;
    if (!stopped) {
        d.out->last = true;
        hand_on(d);
    }
    const std::uint64_t taken = d.consumed + d.pos;
    bool ok = finish_stages(p) && !stopped;
    if (d.chain_handed_over) codec_take_sum(&d.codec, p.stage_sum);
    const int status = tepsal_decode_final(&d.codec);

    // Whoever shares the input finds it just after the checksum group.
    if (ok && status != TEPSAL_TRUNCATED && seekable && p.read_total > taken &&
        !set_input_offset(in.fd, start + taken)) {
        report(msg_cannot_read, in.name, std::strerror(errno));
        ok = false;
    }
    if (ok && status == TEPSAL_TRUNCATED) {
        report(msg_truncated, in.name);
        tell_if_not_six_bit_text(in.name, d.shape);
        ok = false;
    }
    if (ok && status == TEPSAL_MISMATCH) {
        report(msg_mismatch,
               static_cast<unsigned long>(tepsal_sum(&d.codec)),
               static_cast<unsigned long>(tepsal_received_sum(&d.codec)));
        tell_if_not_six_bit_text(in.name, d.shape);
        ok = false;
    }
    return ok ? status_ok : status_failed;
}
