// tepsal: turns any file into six-bit text with a rotating checksum (-s), and
// six-bit text back into exactly the bytes it came from (-b).
#include "cli.hpp"
#include "status.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    int status = run_tepsal(argc, argv);
    // Messages go to standard output; if they could not be written, nothing
    // told the user what happened, so this cannot pass for a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("tepsal: write error on standard output\n", stderr);
        status = status_failed;
    }
    return status;
}
