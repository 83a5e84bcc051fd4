// kolmaro: changes the size of the VDISK RAM disk by patching its COM file.
#include "dialogue.hpp"
#include "status.hpp"

#include <cstdio>

int main() {
    int status = run_dialogue(stdin, stdout);
    // Standard output carries every message; if it failed the user saw nothing,
    // so that cannot be a success. The error stream is the only channel left.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("kolmaro: write error on standard output\n", stderr);
        status = status_failed;
    }
    return status;
}
