// Packing and unpacking shared among the threads of a worker_pool, giving
// exactly the text or bytes the codec gives alone. Whole lines are what can
// be split: each is 48 bytes and one line's text, so the codec's state takes
// the edges and the workers the lines between, on fresh states of their own.
// Nothing here sums: the caller sums every byte apart.
#pragma once

#include "tepsal.h"
#include "workers.hpp"

#include <cstddef>

// Lines a worker takes at least: fewer cost more to hand round than to
// convert. Tests take fewer, to share small inputs.
inline constexpr std::size_t shared_task_lines = 256;

// Packs src[0, n) into `text` as tepsal_encode(&codec, ...) would, and
// returns the characters written. The codec must leave the sum to the caller
// (codec_leave_sum).
std::size_t encode_shared(worker_pool& pool,
                          tepsal_state& codec,
                          unsigned flags,
                          const unsigned char* src,
                          std::size_t n,
                          char* text,
                          std::size_t task_lines = shared_task_lines);

// Decoding is speculative: the text is taken for lines of one length (a line
// end and 64 characters), each worker decodes its run of them, and a run is
// kept only if every run before it was whole, so that it began where the
// codec would have been. Whatever is not such a line, the codec decodes
// alone, from the last line kept.
struct line_speculation {
    // Characters the codec takes alone before the next try, after one that
    // failed early; it doubles while tries keep failing so (text that is
    // damaged all along), and is 0 again once one succeeds.
    std::size_t alone = 0;
    std::size_t backoff = 0;
    std::size_t task_lines = shared_task_lines;
};

struct shared_step {
    std::size_t used = 0;    // characters the workers decoded
    std::size_t written = 0; // and the bytes they wrote at dst
    // When they decoded nothing: how many of the characters the codec
    // should take alone now (at least one, at most n).
    std::size_t alone = 0;
};

// One step at src[0, n), with `room` bytes free at dst. Either the workers
// decode whole lines (`used` > 0; the codec's state stays as it is, at the
// group after them), or they take nothing and `alone` tells how far the
// codec goes alone: to just before the next line end after its stretch.
shared_step decode_shared(worker_pool& pool,
                          line_speculation& speculation,
                          const tepsal_state& codec,
                          unsigned flags,
                          const char* src,
                          std::size_t n,
                          unsigned char* dst,
                          std::size_t room);
