// libFuzzer target: the AVX2 kernels agree with the scalar ones on any
// input (every checksum kernel with the byte chain), and so do whole
// conversions through the codec with either set.
#include "codec.hpp"
#include "fuzz_input.hpp"

#include <cstring>
#include <vector>

namespace {

void compare_kernels(const unsigned char* data, std::size_t size) {
    // The starting state comes from the first three bytes, lowest first, so it fits in 24 bits: 01
    // 02 03 gives 0x030201. Those bytes are still summed as data, and shorter inputs start from 0.
    const std::uint32_t start = size >= 3 ? (data[0] | data[1] << 8 | data[2] << 16) : 0;
    const std::uint32_t chained = checksum_chain(start, data, size);
    if (checksum_scalar(start, data, size) != chained) fuzz_fault("checksum_scalar");
    // The portable kernels have been compared by now, so a machine without AVX2 still tests
    // something.
    if (!kernels_available(kernel_set::avx2)) return;
    checksum_route linear, walking{true};
    if (checksum_avx2(start, data, size, linear) != chained) fuzz_fault("checksum_avx2");
    if (checksum_avx2(start, data, size, walking) != chained) fuzz_fault("checksum_avx2, walking");

    // The unpack kernels may write past what they decode, hence the slack. Only the decoded bytes
    // are compared, as what lies beyond may differ.
    std::vector<unsigned char> a(size + kernel_slack), b(size + kernel_slack);
    const std::size_t groups = size / 4;
    const std::size_t ga = unpack_groups_avx2(data, groups, a.data());
    const std::size_t gb = unpack_groups_scalar(data, groups, b.data());
    if (ga != gb || std::memcmp(a.data(), b.data(), 3 * ga) != 0) fuzz_fault("unpack_groups");

    std::size_t la = 0, lb = 0;
    // A line takes at least 64 characters, so this limit never stops a kernel early: 200
    // characters allow 5 lines but hold at most 3.
    const std::size_t ua = unpack_lines_avx2(data, size, size / 48 + 1, a.data(), la);
    const std::size_t ub = unpack_lines_scalar(data, size, size / 48 + 1, b.data(), lb);
    if (ua != ub || la != lb || std::memcmp(a.data(), b.data(), 48 * la) != 0)
        fuzz_fault("unpack_lines");

    const std::size_t lines = size / 48;
    std::vector<unsigned char> src(data, data + size);
    // The pack kernels read past the last line, so they get a padded copy instead of the input
    // itself.
    src.resize(size + pack_read_past);
    for (bool crlf : {false, true}) {
        // Room for 64 characters and a two-byte line end. With "\n" alone, two lines fill 130 of
        // the 132 bytes and the rest stays zero in both, so whole vectors compare.
        std::vector<char> pa(lines * 66), pb(lines * 66);
        pack_lines_avx2(src.data(), lines, pa.data(), crlf);
        pack_lines_scalar(src.data(), lines, pb.data(), crlf);
        if (pa != pb) fuzz_fault("pack_lines");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz_input in = read_fuzz_input(data, size);
    compare_kernels(reinterpret_cast<const unsigned char*>(in.body.data()), in.body.size());
    // The input's own scalar bit is dropped, since each side of the comparison sets it itself.
    const unsigned crlf = in.flags & TEPSAL_CRLF;
    if (!(encode_chunked(in.body, in.sizes, crlf) ==
          encode_chunked(in.body, in.sizes, crlf | TEPSAL_SCALAR)))
        fuzz_fault("encoding with either kernel set");
    if (!(decode_chunked(in.body, in.sizes, 0) == decode_chunked(in.body, in.sizes, TEPSAL_SCALAR)))
        fuzz_fault("decoding with either kernel set");
    return 0;
}
