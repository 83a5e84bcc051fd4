#include "encode.hpp"

#include "codec.hpp"
#include "codec_flags.hpp"
#include "pipeline.hpp"
#include "platform.hpp"
#include "shared.hpp"
#include "status.hpp"

int encode_file(named_file in, named_file out, bool crlf) {
    std::uint64_t length = 0;
    const bool shared = converter_threads(regular_file_length(in.fd, length)) > 1;
    const std::size_t block = shared ? shared_encode_block_bytes : encode_block_bytes;
    return encode_file_in_blocks(in, out, block, reading::automatic, crlf);
}

// The converter's part: has the codec pack each buffer the reader hands over
// into one for the writer, and sum it, or leaves the sum to the checksum
// stage.
int encode_file_in_blocks(
    named_file in, named_file out, std::size_t block, reading who, bool crlf) {
    const unsigned flags = codec_flags() | (crlf ? TEPSAL_CRLF : 0u);
    pipeline p(in, out, block, tepsal_encode_bound(block) + TEPSAL_FINAL_MAX, true, who);
    std::uint64_t input_length = 0;
    if (regular_file_length(in.fd, input_length))
        p.reserve_limit = tepsal_text_length(input_length, flags);
    start_stages(p);

    tepsal_state codec;
    tepsal_encode_init(&codec, flags);
    note_codec_kernels(state_of(&codec).kernels);
    bool chain_handed_over = false;
    std::size_t buffers = 0;
    bool complete_text = false;
    for (;;) {
        slot* const s = next_input(p);
        slot* const t = s != nullptr ? acquire(p.out_ring, convert_out_stage) : nullptr;
        if (t == nullptr) break; // a stage gave up
        // Shared, the conversion leaves every byte to the checksum stage;
        // with no thread for that stage the converter packs and sums alone.
        if (p.threads > 1 && buffers == 0 && start_summing(p, s, 0)) {
            codec_leave_sum(&codec);
            chain_handed_over = true;
        }
        char* const text = reinterpret_cast<char*>(t->data);
        std::size_t len = chain_handed_over && p.workers.size() > 1
                              ? encode_shared(p.workers, codec, flags, s->data, s->len, text)
                              : tepsal_encode(&codec, s->data, s->len, text);
        if (chain_handed_over) {
            s->sum_here = true;
        } else if (!s->last && hand_chain_over(p, codec_checksum_falls_back(&codec)) &&
                   start_summing(p, s, tepsal_sum(&codec))) {
            // From the next buffer on, the checksum stage carries the chain.
            codec_leave_sum(&codec);
            chain_handed_over = true;
        }
        const bool last = s->last;
        hand_on_input(p);
        ++buffers;
        if (last && !p.read_failed) {
            if (chain_handed_over) {
                if (!wait_summed(p, buffers)) break;
                codec_take_sum(&codec, p.stage_sum);
            }
            len += tepsal_encode_final(&codec, text + len);
            complete_text = true;
        }
        t->len = len;
        t->last = last;
        hand_on_output(p);
        if (last) break;
    }
    return finish_stages(p) && complete_text ? status_ok : status_failed;
}
