// write_floor SOURCE OUT: the time one write(2) takes to put the bytes of
// SOURCE, read into memory first, into OUT, created anew with all its space
// reserved beforehand. No program can put those bytes into a file faster:
// it is the floor a conversion that writes them is held to.
//
// Prints the seconds the write (and the close after it) took.
#include "whole_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: write_floor SOURCE OUT\n", stderr);
        return 2;
    }
    std::vector<unsigned char> data;
    if (!read_whole_file(argv[1], data)) return 1;
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    // The space reserved as tepsal reserves it, without changing the length.
    if (!data.empty() &&
        fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(data.size())) != 0)
        std::fprintf(stderr, "write_floor: no space reserved: %s\n", std::strerror(errno));
    const auto start = std::chrono::steady_clock::now();
    // One call writes it all on Linux up to 2 GiB; a longer source takes more.
    for (std::size_t at = 0; at < data.size();) {
        const ssize_t put = write(fd, data.data() + at, data.size() - at);
        if (put < 0) {
            std::perror(argv[2]);
            return 1;
        }
        at += static_cast<std::size_t>(put);
    }
    if (close(fd) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", took.count());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
