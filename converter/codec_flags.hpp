// The codec's flags the command line passes for the whole run, how many
// threads share the conversion, and which kernel sets a run took in the end.
#pragma once

#include "kernels.hpp"

// TEPSAL_SCALAR when TEPSAL_KERNEL=scalar is set in the environment, which
// forces the portable kernels so that both sets can be tested on one
// machine; read once.
unsigned codec_flags();

// The kernel sets the latest conversion ran: the codec's, and the checksum
// stage's when that stage ran. A forced choice that missed one of them would
// test the vector kernels in its place, so the tests ask.
struct kernels_used {
    bool codec_known = false;
    kernel_set codec = kernel_set::scalar;
    bool stage_ran = false;
    kernel_set stage = kernel_set::scalar;
};
// A conversion begins: it tells its codec's set (and forgets the stage's).
void note_codec_kernels(kernel_set set);
void note_stage_kernels(kernel_set set);
kernels_used last_kernels_used();

// How many threads pack, unpack and sum (1: the converter alone) when the
// input is a regular file (`in_regular`) or not. The environment's
// TEPSAL_THREADS, a number from 1 on in decimal digits, forces it (up to a
// bound), for tests and benchmarks; anything else there counts as unset, and
// the count follows the processors there are. Read at every call, so
// that tests can change it between conversions.
unsigned converter_threads(bool in_regular = true);
