// pipe_floor IN_BYTES OUT_BYTES: a pipeline stage that does no work. It reads
// its standard input to the end and writes OUT_BYTES bytes to standard output
// at the pace its input comes in (OUT_BYTES / IN_BYTES of what it has read),
// in blocks of 1 MiB, with both pipes raised to 1 MiB. Put where tepsal stands
// in a pipeline, it gives the floor that pipeline sets.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t block = 1 << 20;

bool write_all(const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t put = write(1, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: pipe_floor IN_BYTES OUT_BYTES\n", stderr);
        return 2;
    }
    const std::uint64_t in_bytes = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t out_bytes = std::strtoull(argv[2], nullptr, 10);
    // Refused where they are not pipes, or above pipe-max-size: no matter.
    (void)fcntl(0, F_SETPIPE_SZ, static_cast<int>(block));
    (void)fcntl(1, F_SETPIPE_SZ, static_cast<int>(block));

    std::vector<unsigned char> in(block), out(block, 'x');
    std::uint64_t read_total = 0, written = 0;
    for (;;) {
        const ssize_t got = read(0, in.data(), in.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::perror("pipe_floor: read");
            return 1;
        }
        read_total += static_cast<std::uint64_t>(got);
        const std::uint64_t due = got == 0 || in_bytes == 0
                                      ? out_bytes
                                      : static_cast<std::uint64_t>(static_cast<double>(out_bytes) *
                                                                   static_cast<double>(read_total) /
                                                                   static_cast<double>(in_bytes));
        // Whole blocks as they fall due; at the end, the rest.
        while (written < out_bytes && (due - written >= block || (got == 0 && written < due))) {
            const std::size_t n =
                static_cast<std::size_t>(out_bytes - written < block ? out_bytes - written : block);
            if (!write_all(out.data(), n)) {
                std::perror("pipe_floor: write");
                return 1;
            }
            written += n;
        }
        if (got == 0) break;
    }
    return 0;
}
