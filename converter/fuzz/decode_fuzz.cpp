// libFuzzer target: any input, taken as six-bit text, must decode exactly as
// the literal reference decodes it (bytes, messages, status), in the
// program's blocks and in small ones, and every kernel set must agree with
// the scalar one on it (every checksum kernel with the byte chain).
#include "harness.hpp"
#include "kernels.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void disagree(const char* what) {
    std::fprintf(stderr, "disagreement: %s\n", what);
    std::abort();
}

void compare_kernels(const unsigned char* data, std::size_t size) {
    const std::uint32_t start = size >= 3 ? (data[0] | data[1] << 8 | data[2] << 16) : 0;
    const std::uint32_t chained = checksum_chain(start, data, size);
    if (checksum_scalar(start, data, size) != chained) disagree("checksum_scalar");
    if (!kernels_available(kernel_set::avx2)) return;
    checksum_backoff fresh;
    if (checksum_avx2(start, data, size, fresh) != chained) disagree("checksum_avx2");

    std::vector<unsigned char> a(size + kernel_slack), b(size + kernel_slack);
    const std::size_t groups = size / 4;
    const std::size_t ga = unpack_groups_avx2(data, groups, a.data());
    const std::size_t gb = unpack_groups_scalar(data, groups, b.data());
    if (ga != gb || std::memcmp(a.data(), b.data(), 3 * ga) != 0) disagree("unpack_groups");

    std::size_t la = 0, lb = 0;
    const std::size_t ua = unpack_lines_avx2(data, size, size / 48 + 1, a.data(), la);
    const std::size_t ub = unpack_lines_scalar(data, size, size / 48 + 1, b.data(), lb);
    if (ua != ub || la != lb || std::memcmp(a.data(), b.data(), 48 * la) != 0)
        disagree("unpack_lines");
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
    compare_kernels(data, size);
    return 0;
}
