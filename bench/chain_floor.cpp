// chain_floor FILE: the time the exact scalar checksum chain alone takes over
// the bytes of FILE, read into memory first, a byte at a time. It is the
// floor for data that defeats the vector checksum: everything else a
// conversion of such data does must overlap it.
//
// Prints the seconds the chain took and the checksum it reached, then the
// same for the eight-byte chain tepsal falls back to.
#include "kernels.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: chain_floor FILE\n", stderr);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> data;
    std::vector<unsigned char> chunk(1 << 20);
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0;)
        data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
    if (std::ferror(f) || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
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
