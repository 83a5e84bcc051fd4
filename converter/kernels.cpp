/*
 * Chooses between the scalar and AVX2 kernels and sends each call to the chosen set. The first
 * call that needs the choice makes it, from the environment and then the CPU, and it holds for the
 * rest of the process. In a build without AVX2 support, the AVX2 names forward to the scalar
 * kernels.
 */
#include "kernels.hpp"

#include <cstdlib>
#include <cstring>

namespace {

kernel_set choose_kernels() {
    const char* forced = std::getenv("TEPSAL_KERNEL");
    // Only the exact word "scalar" counts; with any other value the CPU decides, so the variable
    // cannot force AVX2 on a machine that lacks it.
    if (forced != nullptr && std::strcmp(forced, "scalar") == 0) return kernel_set::scalar;
    return kernels_available(kernel_set::avx2) ? kernel_set::avx2 : kernel_set::scalar;
}

} // namespace

bool kernels_available(kernel_set set) {
    if (set == kernel_set::scalar) return true;
#if defined(TEPSAL_HAVE_AVX2)
    // Two conditions must hold: the AVX2 kernels were built in, and the CPU running the program
    // supports them.
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

kernel_set active_kernels() {
    // A local static is initialised once even if several threads arrive together, so all see the
    // same set. Later changes to the environment have no effect.
    static const kernel_set chosen = choose_kernels();
    return chosen;
}

const char* kernel_name(kernel_set set) {
    return set == kernel_set::avx2 ? "avx2" : "scalar";
}

#if !defined(TEPSAL_HAVE_AVX2)
// Never chosen where the CPU cannot run them; these keep the program linkable.
void pack_lines_avx2(const unsigned char* src, std::size_t lines, char* dst) {
    pack_lines_scalar(src, lines, dst);
}
std::size_t unpack_groups_avx2(const unsigned char* src, std::size_t limit, unsigned char* dst) {
    return unpack_groups_scalar(src, limit, dst);
}
std::uint32_t checksum_avx2(std::uint32_t sum, const unsigned char* data, std::size_t n) {
    return checksum_scalar(sum, data, n);
}
// True because the checksum above is the scalar one under another name.
bool checksum_avx2_falls_back() {
    return true;
}
std::size_t unpack_lines_avx2(const unsigned char* src,
                              std::size_t n,
                              std::size_t max_lines,
                              unsigned char* dst,
                              std::size_t& lines) {
    return unpack_lines_scalar(src, n, max_lines, dst, lines);
}
#endif

std::uint32_t checksum_block(std::uint32_t sum, const unsigned char* data, std::size_t n) {
    return active_kernels() == kernel_set::avx2 ? checksum_avx2(sum, data, n)
                                                : checksum_scalar(sum, data, n);
}

bool checksum_falls_back() {
    return active_kernels() == kernel_set::scalar || checksum_avx2_falls_back();
}

void pack_lines(const unsigned char* src, std::size_t lines, char* dst) {
    if (active_kernels() == kernel_set::avx2)
        pack_lines_avx2(src, lines, dst);
    else
        pack_lines_scalar(src, lines, dst);
}

// The limit counts groups, not bytes: 16 groups read 64 characters and give 48 bytes.
std::size_t unpack_groups(const unsigned char* src, std::size_t limit, unsigned char* dst) {
    return active_kernels() == kernel_set::avx2 ? unpack_groups_avx2(src, limit, dst)
                                                : unpack_groups_scalar(src, limit, dst);
}

// The result counts characters, line ends included, while `lines` is purely an output. Two full
// lines with "\n" between them and one stray character after give 129 characters taken, 2 lines
// and 96 bytes; the stray character is left to the caller.
std::size_t unpack_lines(const unsigned char* src,
                         std::size_t n,
                         std::size_t max_lines,
                         unsigned char* dst,
                         std::size_t& lines) {
    return active_kernels() == kernel_set::avx2
               ? unpack_lines_avx2(src, n, max_lines, dst, lines)
               : unpack_lines_scalar(src, n, max_lines, dst, lines);
}
