/*
 * Feeds a conversion chunk by chunk through the worker pool and gathers output, sum and status in
 * one chunked result. One codec state lives through all chunks of a call, while each chunk gets a
 * fresh destination with guard bytes behind its bound. The codec is told at the start to leave the
 * sum, so the running sum is kept here and must be handed back before the final call. Broken
 * expectations are recorded with note_fault and do not end the run by themselves.
 */
#include "shared_chunked.hpp"

#include "codec.hpp"
#include "shared.hpp"
#include "tepsal.h"

#include <algorithm>
#include <cstring>
#include <vector>

chunked encode_shared_chunked(worker_pool& pool,
                              const std::string& data,
                              const chunk_sizes& sizes,
                              unsigned flags,
                              std::size_t task_lines) {
    chunked r;
    tepsal_state s;
    tepsal_encode_init(&s, flags);
    codec_leave_sum(&s);
    std::uint32_t sum = 0;
    std::size_t at = 0;
    // One round more than there are sizes, so an empty list still gives one call.
    for (std::size_t i = 0; i <= sizes.size(); ++i) {
        const std::vector<unsigned char> src = next_chunk(data, at, sizes, i);
        const std::size_t bound = tepsal_encode_bound(src.size());
        std::vector<unsigned char> dst(bound + chunk_guard_bytes, chunk_guard);
        const std::size_t got = encode_shared(pool,
                                              s,
                                              flags,
                                              src.data(),
                                              src.size(),
                                              reinterpret_cast<char*>(dst.data()),
                                              task_lines);
        // The fault is noted first; the append below is then capped at the bound, so guard bytes
        // never enter the output.
        if (got > bound || !guard_intact(dst, bound)) note_fault(r, "wrote past the bound");
        r.output.append(reinterpret_cast<const char*>(dst.data()), std::min(got, bound));
        sum = tepsal_checksum(sum, src.data(), src.size());
        at += src.size();
    }
    // Must come before tepsal_encode_final, whose tail carries the checksum.
    codec_take_sum(&s, sum);
    char tail[TEPSAL_FINAL_MAX];
    r.output.append(tail, tepsal_encode_final(&s, tail));
    r.sum = tepsal_sum(&s);
    r.status = TEPSAL_OK;
    return r;
}

chunked decode_shared_chunked(worker_pool& pool,
                              const std::string& text,
                              const chunk_sizes& sizes,
                              unsigned flags,
                              std::size_t task_lines) {
    chunked r;
    tepsal_state s;
    tepsal_decode_init(&s, flags);
    codec_leave_sum(&s);
    // As the converter: the caller sums while the workers share the lines;
    // once the codec asks for the sum (a value it writes but must not sum),
    // it sums the rest itself, and the lines are no longer shared.
    bool caller_sums = true;
    std::uint32_t sum = 0;
    // Declared outside the loop, so what it holds carries over from chunk to chunk.
    line_speculation speculation;
    speculation.task_lines = task_lines;
    int status = TEPSAL_MORE;
    std::size_t at = 0;
    for (std::size_t i = 0; i <= sizes.size(); ++i) {
        const std::vector<unsigned char> src = next_chunk(text, at, sizes, i);
        const auto* in = reinterpret_cast<const char*>(src.data());
        const std::size_t n = src.size();
        // A line's bytes more than the codec alone needs: a call needs room
        // for the groups of what it is given, which the lines before may
        // have left short by a group (as the converter, which hands its block
        // on before it has less than a line's room).
        const std::size_t bound = tepsal_decode_bound(n) + 48;
        std::vector<unsigned char> dst(bound + chunk_guard_bytes, chunk_guard);
        std::size_t pos = 0, w = 0;
        while (pos < n && status == TEPSAL_MORE) {
            const std::size_t room = bound - w;
            // Four characters give three bytes. Dividing first rounds down to whole groups: room
            // 50 allows 16 * 4 = 64 characters, which fill 48 bytes.
            std::size_t take = std::min(n - pos, room / 3 * 4);
            if (caller_sums) {
                const shared_step step = decode_shared(
                    pool, speculation, s, flags, in + pos, n - pos, dst.data() + w, room);
                // Whole lines were shared: sum and count them, then ask again with what is left.
                if (step.used > 0) {
                    if (step.written > room) note_fault(r, "the workers wrote past the room");
                    sum = tepsal_checksum(sum, dst.data() + w, step.written);
                    pos += step.used;
                    w += step.written;
                    continue;
                }
                // With nothing used, alone limits what the codec takes by itself before sharing is
                // tried again; zero would mean no progress.
                if (step.alone == 0 || step.alone > n - pos) note_fault(r, "no way on");
                take = std::min(take, step.alone);
            }
            // Without this break the loop would spin, since neither pos nor status could change.
            if (take == 0) {
                note_fault(r, "no room left");
                break;
            }
            std::size_t used = 0, written = 0;
            status = tepsal_decode(&s, in + pos, take, dst.data() + w, &used, &written);
            // Comes before the check below, so the sum handed over includes the bytes of this very
            // call.
            if (caller_sums) sum = tepsal_checksum(sum, dst.data() + w, written);
            pos += used;
            w += written;
            if (codec_sum_wanted(&s)) {
                codec_take_sum(&s, sum);
                caller_sums = false;
            } else if (status == TEPSAL_MORE && used != take) {
                note_fault(r, "stopped early without a result");
            }
        }
        if (w > bound || !guard_intact(dst, bound)) note_fault(r, "wrote past the bound");
        r.output.append(reinterpret_cast<const char*>(dst.data()), std::min(w, bound));
        // Counts only characters consumed, while at moves on by the whole chunk. Once status is no
        // longer TEPSAL_MORE, later chunks skip the inner loop and add nothing.
        r.used += pos;
        at += n;
    }
    // Reached with caller_sums still set when the codec never asked, as when the text ends early.
    if (caller_sums) codec_take_sum(&s, sum);
    r.status = tepsal_decode_final(&s);
    r.sum = tepsal_sum(&s);
    r.received = tepsal_received_sum(&s);
    return r;
}
