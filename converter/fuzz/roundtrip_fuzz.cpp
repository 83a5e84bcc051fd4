// libFuzzer target: any bytes, encoded in chunks, give the one-call text of
// the length promised; that text, decoded in other chunks, gives the bytes
// back with TEPSAL_OK.
#include "fuzz_input.hpp"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz_input in = read_fuzz_input(data, size);
    const chunked text = encode_chunked(in.body, in.sizes, in.flags);
    if (!text.fault.empty()) fuzz_fault("encoding: " + text.fault);
    std::string whole(tepsal_text_length(in.body.size(), in.flags), '\0');
    if (tepsal_encode_buffer(in.body.data(), in.body.size(), whole.data(), in.flags) !=
            whole.size() ||
        whole != text.output)
        fuzz_fault("chunks and one call differ");
    // Decoded in the chunk sizes the other way round.
    chunk_sizes reversed(in.sizes.rbegin(), in.sizes.rend());
    const chunked back = decode_chunked(text.output, reversed, in.flags & TEPSAL_SCALAR);
    if (!back.fault.empty()) fuzz_fault("decoding: " + back.fault);
    if (back.status != TEPSAL_OK || back.output != in.body || back.sum != text.sum ||
        back.used != text.output.size() - ((in.flags & TEPSAL_CRLF) != 0 ? 2 : 1))
        fuzz_fault("the bytes did not come back");
    return 0;
}
