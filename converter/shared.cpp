/*
 * Splits the packing or unpacking of one block among the workers of a pool, while the codec's own
 * state handles what lies around the shared part. When packing, every worker's place in the output
 * is known beforehand, since whole lines have a fixed text length. When unpacking, the workers
 * guess that the lines are regular, and results count only up to the first run that falls short.
 * Each decoding step tells the caller either what the workers finished or how much to give the
 * codec itself.
 */
#include "shared.hpp"

#include "codec.hpp"
#include "format.hpp"

#include <algorithm>
#include <cstring>

namespace {

// The longest stretch the codec takes alone between tries.
constexpr std::size_t most_alone = 1 << 20;

// The characters up to the first line end at or after src[from], or all n.
std::size_t to_line_end(const char* src, std::size_t n, std::size_t from) {
    // Without this, n - from below could wrap round.
    if (from >= n) return n;
    const void* at = std::memchr(src + from, '\n', n - from);
    return at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - src) : n;
}

} // namespace

std::size_t encode_shared(worker_pool& pool,
                          tepsal_state& codec,
                          unsigned flags,
                          const unsigned char* src,
                          std::size_t n,
                          char* text,
                          std::size_t task_lines) {
    // Finishes the line the codec is in, so that the workers begin on a fresh one. If src ends
    // first, no lines are left to share and the last call gets zero bytes.
    std::size_t taken = std::min(n, codec_bytes_to_line_start(&codec));
    std::size_t len = tepsal_encode(&codec, src, taken, text);
    const std::size_t lines = (n - taken) / line_bytes;
    const std::size_t tasks =
        std::min<std::size_t>(pool.size(), lines / std::max<std::size_t>(1, task_lines));
    if (tasks >= 2) {
        const std::size_t line_text = line_chars + ((flags & TEPSAL_CRLF) != 0 ? 2 : 1);
        const unsigned char* const from = src + taken;
        char* const to = text + len;
        pool.run(tasks, [&](std::size_t i) {
            // These bounds cover every line once even when the division leaves a rest: 1000 lines
            // in 3 tasks give 0 to 333, 333 to 666 and 666 to 1000.
            const std::size_t first = lines * i / tasks, end = lines * (i + 1) / tasks;
            tepsal_state worker;
            tepsal_encode_init(&worker, flags);
            codec_leave_sum(&worker);
            (void)tepsal_encode(&worker,
                                from + first * line_bytes,
                                (end - first) * line_bytes,
                                to + first * line_text);
        });
        // The codec never sees these lines, but it stands at a line start both before and after
        // them, so its state still fits the remaining bytes.
        taken += lines * line_bytes;
        len += lines * line_text;
    }
    return len + tepsal_encode(&codec, src + taken, n - taken, text + len);
}

shared_step decode_shared(worker_pool& pool,
                          line_speculation& speculation,
                          const tepsal_state& codec,
                          unsigned flags,
                          const char* src,
                          std::size_t n,
                          unsigned char* dst,
                          std::size_t room) {
    shared_step step;
    // Only at a group, before a line end, do lines begin where the codec is.
    const std::size_t end_length = n >= 1 && src[0] == '\n'                     ? 1
                                   : n >= 2 && src[0] == '\r' && src[1] == '\n' ? 2
                                                                                : 0;
    if (!codec_at_group_start(&codec) || end_length == 0) {
        // Searching from 1 steps over a line end at src[0], so the codec gets at least one
        // character whenever n is not 0.
        step.alone = to_line_end(src, n, 1);
        return step;
    }
    if (speculation.alone > 0) {
        step.alone = to_line_end(src, n, speculation.alone);
        speculation.alone = 0;
        return step;
    }
    const std::size_t stride = line_chars + end_length;
    const std::size_t lines = std::min(n / stride, room / line_bytes);
    // With 256 lines a task, 500 lines make one task and 600 make two of 300.
    const std::size_t tasks = std::min<std::size_t>(
        pool.size(), lines / std::max<std::size_t>(1, speculation.task_lines));
    if (tasks < 2) {
        // Too little left here to share: the codec takes the rest.
        step.alone = n;
        return step;
    }
    const std::size_t each = lines / tasks;
    struct run {
        std::size_t taken, lines;
    };
    run runs[64];
    // The cap comes after `each` is worked out, so lines beyond the last run, like those the
    // division left over, stay for a later step.
    const std::size_t count = std::min<std::size_t>(tasks, sizeof runs / sizeof runs[0]);
    pool.run(count, [&](std::size_t i) {
        runs[i].taken = codec_decode_lines(flags,
                                           src + i * each * stride,
                                           each * stride,
                                           each,
                                           dst + i * each * line_bytes,
                                           runs[i].lines);
    });
    // A short run still counts, but those after it are dropped, and what they wrote lies past
    // step.written. Say three runs of 100 lines at stride 65 give 100, 40 and 100 whole lines:
    // used is 9100 and written 6720, which is under half of 14400, so the codec goes on alone
    // next.
    for (std::size_t i = 0; i < count; ++i) {
        step.used += runs[i].taken;
        step.written += runs[i].lines * line_bytes;
        if (runs[i].lines != each || runs[i].taken != each * stride) break;
    }
    if (step.written < count * each * line_bytes / 2) {
        // Irregular early on: the codec goes on alone for a while, longer
        // each time this happens again.
        speculation.backoff =
            speculation.backoff == 0 ? 4096 : std::min(most_alone, 2 * speculation.backoff);
        speculation.alone = speculation.backoff;
    } else {
        speculation.backoff = 0;
    }
    if (step.used == 0) {
        // The stretch is handed over at once, and cleared so that the next step does not ask for
        // it again.
        step.alone = to_line_end(src, n, std::max<std::size_t>(1, speculation.alone));
        speculation.alone = 0;
    }
    return step;
}
