#include "cli.hpp"

#include "decode.hpp"
#include "encode.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "status.hpp"
#include "text_shape.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Where the line with the system's reason goes: standard error, unless that
// is where the data goes.
bool error_stream_is_data = false;
std::FILE* reason_stream() {
    return error_stream_is_data ? stdout : stderr;
}

} // namespace

int usage(const char* message) {
    report(msg_usage_error, message);
    report("%s", msg_usage);
    // After the usage line, where both streams go to one place too.
    std::fflush(report_stream());
    std::fputs(msg_try_help, reason_stream());
    return status_failed;
}

namespace {

// `--help` or `--version` as the only argument; anything else is a command line
// to convert by, and is checked as such.
bool is_only_argument(int argc, char** argv, const char* option) {
    return argc == 2 && std::strcmp(argv[1], option) == 0;
}

// A name on the command line: a file's, or a descriptor's that the caller set
// up (-1 for a file), and whether that descriptor was open when the program
// started; a standard stream that was closed then holds only a placeholder,
// which is no data.
struct named_arg {
    const char* name;
    int fd = -1;
    bool open = false;
};

// Taken before anything is opened, so that a descriptor named but closed is
// never confused with a file tepsal opened itself. A lone `-` is standard
// input as the input and standard output as the output; `./-` names a file.
named_arg name_arg(const char* name, bool for_writing, const closed_streams& streams) {
    named_arg arg{name};
    if (std::strcmp(name, "-") == 0)
        arg.fd = for_writing ? standard_output : standard_input;
    else
        arg.fd = descriptor_named(name);
    if (arg.fd >= 0) arg.open = arg.fd < 3 ? !streams.closed[arg.fd] : descriptor_is_open(arg.fd);
    return arg;
}

// True when the output is where the standard stream `stream` goes: the
// descriptor itself, another descriptor of its file, or its file by name.
bool output_goes_to(const named_arg& out, int stream, const closed_streams& streams) {
    if (streams.closed[stream]) return false;
    if (out.fd >= 0) return out.open && shares_file(out.fd, stream);
    return names_file_of(out.name, stream);
}

// The file named by `arg`, opened for reading or created for writing. A
// descriptor the caller set up is taken as it is: never reopened, so never
// emptied, and read or written from its present offset, in its own mode
// (appending, say). A descriptor of -1, with errno, if it cannot be had.
named_file open_named(const named_arg& arg, bool for_writing) {
    if (arg.fd < 0)
        return for_writing ? named_file{create_output(arg.name), arg.name, true}
                           : named_file{open_input(arg.name), arg.name};
    if (!arg.open) {
        errno = EBADF;
        return {-1, arg.name};
    }
    // The conversion closes what it is given; closing a second descriptor
    // reports what closing the caller's would, and leaves that one to the
    // end of the program.
    return {share_stream(arg.fd, for_writing), arg.name};
}

// True when the input `in` and the output are one regular file.
bool same_file(int in, const named_arg& out) {
    if (out.fd < 0) return is_same_file(in, out.name);
    return out.open && is_same_open_file(in, out.fd);
}

// "cannot open X" or "cannot create X" where messages go, as always, and
// then the system's reason for it.
int refuse_file(const char* message, const char* reason, const char* name, int error) {
    report(message, name);
    // Before the reason: where both streams go to one place, the message
    // comes first.
    std::fflush(report_stream());
    std::FILE* const stream = reason_stream();
    std::fputs(reason, stream);
    print_quoted_name(stream, name);
    std::fprintf(stream, msg_reason_end, std::strerror(error));
    return status_failed;
}

} // namespace

void tell_if_not_six_bit_text(const char* name, const text_shape& shape) {
    const text_shape::verdict v = shape.judge();
    if (v == text_shape::may_be_text) return;
    // After the checksum or truncation line, where both streams go to one place too.
    std::fflush(report_stream());
    std::FILE* const stream = reason_stream();
    std::fputs(msg_not_text, stream);
    print_quoted_name(stream, name);
    std::fputs(v == text_shape::foreign_characters ? msg_not_text_foreign : msg_not_text_shape,
               stream);
}

bool standard_error_is_output() {
    return error_stream_is_data;
}

int run_tepsal(int argc, char** argv) {
    // Before anything is opened: a file of ours must never take the number of
    // a closed standard stream, or a message or the data would land in it.
    closed_streams streams;
    if (!fill_closed_streams(streams))
        return refuse_file(msg_cannot_open, msg_cannot_open_reason, null_device_name(), errno);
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
    const named_arg in_arg = name_arg(argv[2], false, streams);
    const named_arg out_arg = name_arg(argv[3], true, streams);
    // Messages never land in the data: with standard output as the output
    // they go to standard error, with standard error as the output to
    // standard output (even closed: nothing else is left).
    if (output_goes_to(out_arg, standard_output, streams)) {
        set_report_stream(stderr);
    } else if (output_goes_to(out_arg, standard_error, streams)) {
        set_report_stream(stdout);
        error_stream_is_data = true;
    }
    const bool encode = std::strcmp(argv[1], "-s") == 0;
    if (!encode && std::strcmp(argv[1], "-b") != 0) return usage(msg_no_mode);
    const named_file in = open_named(in_arg, false);
    if (in.fd < 0) return refuse_file(msg_cannot_open, msg_cannot_open_reason, in.name, errno);

    // Everything that can be told about the input is told before the output
    // is created or emptied: a refusal must leave no file behind or damaged.
    if (is_directory(in.fd) || same_file(in.fd, out_arg)) {
        if (is_directory(in.fd))
            report(msg_cannot_read, in.name, std::strerror(EISDIR));
        else
            report(msg_same_file, in.name, out_arg.name);
        close(in.fd);
        return status_failed;
    }

    const named_file out = open_named(out_arg, true);
    if (out.fd < 0) {
        const int error = errno;
        close(in.fd);
        return refuse_file(msg_cannot_create, msg_cannot_create_reason, out.name, error);
    }
    // The six-bit text in this system's form.
    const int status =
        encode ? encode_file(in, out, text_lines_end_in_crlf()) : decode_file(in, out);
    close(in.fd);
    return status;
}
