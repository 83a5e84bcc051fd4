// stream_gen BYTES SEED: writes BYTES bytes of varied, reproducible data to
// standard output: random stretches, zeros, 0xFF, text and short patterns.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: stream_gen BYTES SEED\n", stderr);
        return 2;
    }
#if defined(_WIN32)
    // Standard output is a text stream there, which would add a carriage
    // return before every byte 0x0A.
    if (_setmode(_fileno(stdout), _O_BINARY) == -1) return 1;
#endif
    std::uint64_t left = std::strtoull(argv[1], nullptr, 10);
    std::uint64_t x = std::strtoull(argv[2], nullptr, 10) * 0x9E3779B97F4A7C15u + 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    std::vector<unsigned char> buf(1 << 20);
    while (left > 0) {
        const std::size_t n = left < buf.size() ? static_cast<std::size_t>(left) : buf.size();
        for (std::size_t i = 0; i < n;) {
            const std::size_t run = std::min<std::size_t>(1 + next() % 65536, n - i);
            const unsigned kind = static_cast<unsigned>(next() % 8);
            unsigned char* p = buf.data() + i;
            switch (kind) {
            case 0:
                std::memset(p, 0, run);
                break;
            case 1:
                std::memset(p, 0xFF, run);
                break;
            case 2:
                for (std::size_t j = 0; j < run; ++j)
                    p[j] = static_cast<unsigned char>(' ' + next() % 95);
                break;
            case 3:
                for (std::size_t j = 0; j < run; ++j) p[j] = static_cast<unsigned char>(j % 7 * 37);
                break;
            default: // random, eight bytes at a time, low byte first on every CPU
                for (std::size_t j = 0; j < run; j += 8) {
                    const std::uint64_t r = next();
                    for (std::size_t k = 0; k < 8 && j + k < run; ++k)
                        p[j + k] = static_cast<unsigned char>(r >> 8 * k);
                }
            }
            i += run;
        }
        if (std::fwrite(buf.data(), 1, n, stdout) != n) return 1;
        left -= n;
    }
    return std::fclose(stdout) == 0 ? 0 : 1;
}
