// libFuzzer target: every checksum path equals the byte chain. The input is
// a start state (three bytes), a piece size (two bytes), then records that
// build the data, so that runs and carries are within reach:
//
//   0, n, bytes...   the next n bytes as they are
//   1, v, n          a run of 16 n + 1 bytes of v
//   2, n, -          n rounds of the densest carrying: 0x05, fourteen 0x01, 0xFF
//
// The data is summed in pieces of that size (0: whole) by each set, the
// route carried from piece to piece, and each run alone in closed form.
#include "kernels.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "checksum_fuzz: %s differs from the byte chain\n", what);
    std::abort();
}

std::uint32_t in_pieces(kernel_set set,
                        std::uint32_t sum,
                        const std::vector<unsigned char>& data,
                        std::size_t piece,
                        bool walking) {
    checksum_route route{walking};
    const std::size_t step = piece == 0 ? data.size() + 1 : piece;
    for (std::size_t at = 0; at < data.size(); at += step)
        sum = checksum_block(set, sum, data.data() + at, std::min(step, data.size() - at), route);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* in, std::size_t size) {
    if (size < 5) return 0;
    const std::uint32_t start = in[0] | in[1] << 8 | static_cast<std::uint32_t>(in[2]) << 16;
    const std::size_t piece = in[3] | in[4] << 8;
    std::vector<unsigned char> data;
    // The byte chain's sum so far, advanced record by record.
    std::uint32_t chained = start;
    for (std::size_t at = 5; at + 1 < size && data.size() < (1u << 20);) {
        const std::size_t before = data.size();
        const unsigned kind = in[at] % 3;
        if (kind == 0) {
            const std::size_t n = std::min<std::size_t>(in[at + 1], size - at - 2);
            data.insert(data.end(), in + at + 2, in + at + 2 + n);
            at += 2 + n;
        } else if (kind == 1 && at + 2 < size) {
            const unsigned char v = in[at + 1];
            const std::size_t n = 16 * std::size_t{in[at + 2]} + 1;
            data.insert(data.end(), n, v);
            if (checksum_repeat(chained, v, n) != checksum_chain(chained, data.data() + before, n))
                fault("checksum_repeat");
            at += 3;
        } else {
            for (unsigned r = 0; r < in[at + 1]; ++r) {
                data.push_back(0x05);
                data.insert(data.end(), 14, 0x01);
                data.push_back(0xFF);
            }
            at += 2;
        }
        chained = checksum_chain(chained, data.data() + before, data.size() - before);
    }
    unsigned flagged = 0;
    if (checksum_walk(start, data.data(), data.size(), flagged) != chained) fault("the walker");
    for (kernel_set set : {kernel_set::scalar, kernel_set::avx2, kernel_set::simd128}) {
        if (!kernels_available(set)) continue;
        for (bool walking : {false, true})
            if (in_pieces(set, start, data, piece, walking) != chained) fault(kernel_name(set));
    }
    return 0;
}
