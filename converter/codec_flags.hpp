// The codec's flags the command line passes for the whole run, and how many
// threads share the conversion.
#pragma once

// TEPSAL_SCALAR when TEPSAL_KERNEL=scalar is set in the environment, which
// forces the portable kernels so that both sets can be tested on one
// machine; read once.
unsigned codec_flags();

// How many threads pack, unpack and sum (1: the converter alone). The
// environment's TEPSAL_THREADS, a number from 1 on, forces it, for tests
// and benchmarks; otherwise it follows the processors there are. Read at
// every call, so that tests can change it between conversions.
unsigned converter_threads();
