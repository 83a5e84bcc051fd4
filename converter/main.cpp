// tepsal: turns any file into six-bit text with a rotating checksum (-s), and
// six-bit text back into exactly the bytes it came from (-b).
#include "cli.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "status.hpp"

#include <cstdio>
#include <new>
#include <system_error>

int main(int argc, char** argv) {
    int status = status_failed;
    try {
        char** args = utf8_arguments(argc, argv);
        status = run_tepsal(argc, args);
    } catch (const std::bad_alloc&) {
        report("%s", msg_no_memory);
    } catch (const std::system_error& e) {
        // No thread to be had.
        report(msg_no_thread, e.what());
    }
    // Messages go to standard output unless the data went there (the data
    // itself is written past this stream, and checked where it is written).
    // If they could not be written, nothing told the user what happened, so
    // this cannot pass for a success.
    // Nor can the complaint go to standard error where that is the output.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (!standard_error_is_output()) std::fputs(msg_stdout_error, stderr);
        status = status_failed;
    }
    return status;
}
