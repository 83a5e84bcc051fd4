#include "cli.hpp"

#include "decode.hpp"
#include "encode.hpp"
#include "messages.hpp"
#include "status.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// True when `path` names the same regular file as the open input. Only
// regular files count: /dev/stdin and /dev/stdout may well be one pipe or
// terminal, and that is how tepsal works in a pipeline.
bool is_same_file(const struct stat& input, const char* path) {
    struct stat output {};
    return S_ISREG(input.st_mode) && stat(path, &output) == 0 && S_ISREG(output.st_mode) &&
           input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

} // namespace

int usage(const char* message) {
    std::printf(msg_usage_error, message);
    std::fputs(msg_usage, stdout);
    return status_failed;
}

int run_tepsal(int argc, char** argv) {
    if (argc != 4) return usage(msg_wrong_count);
    const bool encode = std::strcmp(argv[1], "-s") == 0;
    if (!encode && std::strcmp(argv[1], "-b") != 0) return usage(msg_no_mode);
    const named_file in{std::fopen(argv[2], "rb"), argv[2]};
    if (in.file == nullptr) {
        std::printf(msg_cannot_open, in.name);
        return status_failed;
    }

    // Everything that can be told about the input is told before the output
    // is created or emptied: a refusal must leave no file behind or damaged.
    struct stat input {};
    const char* refusal = nullptr;
    if (fstat(fileno(in.file), &input) != 0)
        refusal = std::strerror(errno);
    else if (S_ISDIR(input.st_mode))
        refusal = std::strerror(EISDIR);
    if (refusal != nullptr || is_same_file(input, argv[3])) {
        if (refusal != nullptr)
            std::printf(msg_cannot_read, in.name, refusal);
        else
            std::printf(msg_same_file, in.name, argv[3]);
        std::fclose(in.file);
        return status_failed;
    }

    const named_file out{std::fopen(argv[3], encode ? "w" : "wb"), argv[3]};
    if (out.file == nullptr) {
        std::printf(msg_cannot_create, out.name);
        std::fclose(in.file);
        return status_failed;
    }
    // The conversions write whole blocks; a stream buffer would only split
    // each into two system calls.
    std::setvbuf(out.file, nullptr, _IONBF, 0);
    const int status = encode ? encode_file(in, out) : decode_file(in, out);
    std::fclose(in.file);
    return status;
}
