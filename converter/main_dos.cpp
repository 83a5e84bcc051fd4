// TEPSAL.COM: the command line of every build, with the conversions of
// convert_dos.cpp.
#include "cli.hpp"
#include "messages.hpp"
#include "status.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    int status = run_tepsal(argc, argv);
    // If the messages could not be written, nothing told the user what
    // happened, so this cannot pass for a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs(msg_stdout_error, stderr);
        status = status_failed;
    }
    return status;
}
