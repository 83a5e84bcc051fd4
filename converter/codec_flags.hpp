// The codec's flags the command line passes for the whole run.
#pragma once

// TEPSAL_SCALAR when TEPSAL_KERNEL=scalar is set in the environment, which
// forces the portable kernels so that both sets can be tested on one
// machine; read once.
unsigned codec_flags();
