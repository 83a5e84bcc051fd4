// chain_floor FILE: the time the exact scalar checksum chain alone takes over
// the bytes of FILE, read into memory first, a byte at a time. It is the
// floor for data that defeats the vector checksum: everything else a
// conversion of such data does must overlap it.
//
// Prints the seconds the chain took and the checksum it reached, then the
// same for the eight-byte chain tepsal falls back to.
#include "kernels.hpp"
#include "whole_file.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: chain_floor FILE\n", stderr);
        return 2;
    }
    std::vector<unsigned char> data;
    if (!read_whole_file(argv[1], data)) return 1;
    for (auto* sum_of : {checksum_chain, checksum_scalar}) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t sum = sum_of(0, data.data(), data.size());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%s%.6f %06X",
                    sum_of == checksum_chain ? "" : " ",
                    took.count(),
                    static_cast<unsigned>(sum));
    }
    std::putchar('\n');
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
