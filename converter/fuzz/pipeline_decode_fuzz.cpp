// libFuzzer target: any input, taken as six-bit text, must decode through the
// program's own pipeline (files, threads, every stage) exactly as the literal
// reference decodes it (bytes, messages, status), in the program's blocks and
// in small ones. Slow, for the stages around the codec; decode_fuzz takes the
// codec alone at speed.
#include "harness.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void disagree(const char* what) {
    std::fprintf(stderr, "disagreement: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const reference_result expected = reference_decode(text);
    if (!(run_decode(text) == expected)) disagree("decode_file");
    // Small blocks, so that the end of every block falls somewhere in the
    // text, read either way.
    const std::size_t in_block = 1 + size % 61, out_block = 48 + size % 53;
    const reading who = size % 2 == 0 ? reading::own_thread : reading::by_converter;
    if (!(run_decode_in_blocks(text, in_block, out_block, who) == expected))
        disagree("decode_file in small blocks");
    return 0;
}
