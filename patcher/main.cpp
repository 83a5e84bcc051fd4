// kolmaro: changes the size of the VDISK RAM disk by patching its COM file.
#include "dialogue.hpp"
#include "platform.hpp"
#include "status.hpp"

#include "messages.hpp"

#include <cstdio>
#include <cstring>

namespace {

// `option` as the only argument. Any other argument is ignored, as always.
bool is_only_argument(int argc, char** argv, const char* option) {
    return argc == 2 && std::strcmp(argv[1], option) == 0;
}

// --help and --version answer on standard output and end the run there.
int answer_option(int argc, char** argv) {
    if (is_only_argument(argc, argv, "--help")) {
        show_lines(stdout, help);
        show_lines(stdout, system_help);
        show_lines(stdout, documentation);
        return status_answered;
    }
    if (is_only_argument(argc, argv, "--version")) {
        std::fputs(version, stdout);
        return status_answered;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // Else the driver file could be opened as a closed standard descriptor and
    // receive the prompts, or an error message, meant for the user.
    if (!cover_closed_standard_descriptors()) {
        std::fputs(no_standard_stream, stderr);
        return status_failed;
    }
    int status = answer_option(argc, argv);
    if (status < 0) status = run_dialogue(stdin, stdout, stderr);
    // A failed read looks like the end of input to the dialogue, which then
    // stops without writing; say which it was.
    if (std::ferror(stdin)) {
        std::fputs(read_error, stderr);
        status = status_failed;
    }
    // Standard output carries every message; if it failed the user saw nothing,
    // so that cannot be a success. The error stream is the only channel left.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs(write_error, stderr);
        status = status_failed;
    }
    return status;
}
