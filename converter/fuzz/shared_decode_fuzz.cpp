// libFuzzer target: any input, taken as six-bit text, decodes with its
// lines shared among three threads exactly as the codec decodes it alone, in
// the same chunks: bytes, sums, status and characters taken. Workers take as
// little as a line each, so that short inputs reach every way of the
// speculation.
#include "fuzz_input.hpp"
#include "shared_chunked.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static worker_pool* const pool = [] {
        auto* p = new worker_pool;
        p->start(3);
        return p;
    }();
    const fuzz_input in = read_fuzz_input(data, size);
    const unsigned flags = in.flags & TEPSAL_SCALAR;
    const std::size_t task_lines = 1 + (size > 0 ? data[0] >> 5 : 0);
    const chunked shared = decode_shared_chunked(*pool, in.body, in.sizes, flags, task_lines);
    if (!shared.fault.empty()) fuzz_fault("shared: " + shared.fault);
    const chunked alone = decode_chunked(in.body, in.sizes, flags);
    if (!(shared == alone)) fuzz_fault("shared and alone differ");
    return 0;
}
