// BENCH.COM, for bench/dos.sh under DOSBox: `BENCH CLOCK` prints DOS's time
// of day in hundredths of a second since midnight; `BENCH COPY A B` copies A
// to B through the same DOS calls as TEPSAL.COM converts, N bytes to a read
// (up to 32768; TEPSAL.COM's block sizes, to compare with them).
#include "dos.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" const char* const dos_cpu_message = "BENCH needs an 80386 or later";
extern "C" const char* const dos_memory_message = "BENCH: not enough memory";
extern "C" const bool dos_break_ends_program = true;

namespace {

constexpr unsigned largest_block = 32768;
unsigned char buffer[largest_block];

unsigned long hundredths() {
    std::uint16_t cx = 0, dx = 0;
    asm volatile("int $0x21" : "=c"(cx), "=d"(dx) : "a"(0x2C00) : "memory");
    return ((cx >> 8) * 3600ul + (cx & 0xFF) * 60ul + (dx >> 8)) * 100ul + (dx & 0xFF);
}

int copy(const char* from, const char* to, unsigned block) {
    if (block == 0 || block > largest_block) return 1;
    const int in = dos::open(from, dos::for_reading);
    const int out = in < 0 ? -1 : dos::create(to);
    if (out < 0) return 1;
    for (;;) {
        const long n = dos::read(in, buffer, block);
        if (n < 0) return 1;
        if (n == 0) break;
        if (dos::write(out, buffer, static_cast<unsigned>(n)) != n) return 1;
    }
    return dos::close(out) && dos::close(in) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "CLOCK") == 0) {
        std::fprintf(stdout, "%lu\n", hundredths());
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "COPY") == 0) {
        unsigned block = 0;
        for (const char* p = argv[4]; *p >= '0' && *p <= '9'; ++p) block = block * 10 + (*p - '0');
        return copy(argv[2], argv[3], block);
    }
    std::fputs("usage: BENCH CLOCK | BENCH COPY FROM TO N\n", stdout);
    return 1;
}
