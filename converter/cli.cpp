#include "cli.hpp"

#include "decode.hpp"
#include "encode.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "status.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int usage(const char* message) {
    report(msg_usage_error, message);
    report("%s", msg_usage);
    return status_failed;
}

namespace {

// `--help` or `--version` as the only argument; anything else is a command line
// to convert by, and is checked as such.
bool is_only_argument(int argc, char** argv, const char* option) {
    return argc == 2 && std::strcmp(argv[1], option) == 0;
}

// True when the output named `name` is where standard output goes: then
// messages must stay off it, or they would land in the data.
bool output_is_standard_output(const char* name, const closed_streams& streams) {
    if (streams.closed[standard_output]) return false;
    const int stream = standard_stream_named(name);
    if (stream >= 0) return !streams.closed[stream] && shares_file(stream, standard_output);
    return names_file_of(name, standard_output);
}

// The file named `name`, opened for reading or created for writing. A
// standard stream by its name is taken as the caller left it: never reopened,
// so never emptied, and read or written from its present offset. One that was
// closed when the program started holds only a placeholder, which is no data.
// A descriptor of -1 if it cannot be had.
named_file open_named(const char* name, bool for_writing, const closed_streams& streams) {
    const int stream = standard_stream_named(name);
    if (stream < 0)
        return for_writing ? named_file{create_output(name), name, true}
                           : named_file{open_input(name), name};
    if (streams.closed[stream]) return {-1, name};
    // The conversion closes what it is given; closing a second descriptor
    // reports what closing the stream would, and leaves the stream itself to
    // the end of the program.
    return {share_stream(stream, for_writing), name};
}

// True when the input `in` and the output named `name` are one regular file.
bool same_file(int in, const char* name, const closed_streams& streams) {
    const int stream = standard_stream_named(name);
    if (stream < 0) return is_same_file(in, name);
    return !streams.closed[stream] && is_same_open_file(in, stream);
}

} // namespace

int run_tepsal(int argc, char** argv) {
    // Before anything is opened: a file of ours must never take the number of
    // a closed standard stream, or a message or the data would land in it.
    closed_streams streams;
    if (!fill_closed_streams(streams)) {
        report(msg_cannot_open, null_device_name());
        return status_failed;
    }
    // With standard output closed, messages there would be lost.
    if (streams.closed[standard_output]) set_report_stream(stderr);

    // Asked for, so on standard output with status 0; main() checks that it got there.
    if (is_only_argument(argc, argv, "--help")) {
        std::fputs(msg_usage, stdout);
        std::fputs(msg_help, stdout);
        std::fputs(system_help(), stdout);
        return status_ok;
    }
    if (is_only_argument(argc, argv, "--version")) {
        std::fputs(msg_version, stdout);
        return status_ok;
    }
    if (argc != 4) return usage(msg_wrong_count);
    if (output_is_standard_output(argv[3], streams)) set_report_stream(stderr);
    const bool encode = std::strcmp(argv[1], "-s") == 0;
    if (!encode && std::strcmp(argv[1], "-b") != 0) return usage(msg_no_mode);
    const named_file in = open_named(argv[2], false, streams);
    if (in.fd < 0) {
        report(msg_cannot_open, in.name);
        return status_failed;
    }

    // Everything that can be told about the input is told before the output
    // is created or emptied: a refusal must leave no file behind or damaged.
    if (is_directory(in.fd) || same_file(in.fd, argv[3], streams)) {
        if (is_directory(in.fd))
            report(msg_cannot_read, in.name, std::strerror(EISDIR));
        else
            report(msg_same_file, in.name, argv[3]);
        close(in.fd);
        return status_failed;
    }

    const named_file out = open_named(argv[3], true, streams);
    if (out.fd < 0) {
        report(msg_cannot_create, out.name);
        close(in.fd);
        return status_failed;
    }
    // The six-bit text in this system's form.
    const int status =
        encode ? encode_file(in, out, text_lines_end_in_crlf()) : decode_file(in, out);
    close(in.fd);
    return status;
}
