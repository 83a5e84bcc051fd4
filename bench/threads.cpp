// threads: how many threads tepsal shares a conversion among here, with this
// environment and on the processors this process may run on.
#include "codec_flags.hpp"

#include <cstdio>

int main() {
    std::printf("%u\n", converter_threads());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
