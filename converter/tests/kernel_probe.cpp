// tepsal as the program runs, but telling on standard error at its end which
// kernel sets its conversion took: the codec's and the checksum stage's.
#include "cli.hpp"
#include "codec_flags.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    const int status = run_tepsal(argc, argv);
    std::fflush(stdout);
    const kernels_used k = last_kernels_used();
    std::fprintf(stderr,
                 "codec %s, checksum stage %s\n",
                 k.codec_known ? kernel_name(k.codec) : "none",
                 k.stage_ran ? kernel_name(k.stage) : "none");
    return status;
}
