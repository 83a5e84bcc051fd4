#include "cli.hpp"

#include "decode.hpp"
#include "encode.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "status.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

int usage(const char* message) {
    report(msg_usage_error, message);
    report("%s", msg_usage);
    return status_failed;
}

int run_tepsal(int argc, char** argv) {
    if (argc != 4) return usage(msg_wrong_count);
    const bool encode = std::strcmp(argv[1], "-s") == 0;
    if (!encode && std::strcmp(argv[1], "-b") != 0) return usage(msg_no_mode);
    const named_file in{open_input(argv[2]), argv[2]};
    if (in.fd < 0) {
        report(msg_cannot_open, in.name);
        return status_failed;
    }

    // Everything that can be told about the input is told before the output
    // is created or emptied: a refusal must leave no file behind or damaged.
    if (is_directory(in.fd) || is_same_file(in.fd, argv[3])) {
        if (is_directory(in.fd))
            report(msg_cannot_read, in.name, std::strerror(EISDIR));
        else
            report(msg_same_file, in.name, argv[3]);
        close(in.fd);
        return status_failed;
    }

    const named_file out{create_output(argv[3], encode), argv[3]};
    if (out.fd < 0) {
        report(msg_cannot_create, out.name);
        close(in.fd);
        return status_failed;
    }
    const int status = encode ? encode_file(in, out) : decode_file(in, out);
    close(in.fd);
    return status;
}
