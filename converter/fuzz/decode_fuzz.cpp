// libFuzzer target: any input, taken as six-bit text, decodes in chunks
// exactly as in one call, and that as the literal reference decodes it;
// every call keeps to its bounds and rules.
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz_input in = read_fuzz_input(data, size);
    const unsigned flags = in.flags & TEPSAL_SCALAR;
    const chunked one = decode_chunked(in.body, {}, flags);
    if (!one.fault.empty()) fuzz_fault("one call: " + one.fault);
    const chunked parts = decode_chunked(in.body, in.sizes, flags);
    if (!parts.fault.empty()) fuzz_fault("in chunks: " + parts.fault);
    if (!(parts == one)) fuzz_fault("chunks and one call differ");
    const std::string difference = reference_difference(in.body, one);
    if (!difference.empty()) fuzz_fault("against the reference: " + difference);
    return 0;
}
