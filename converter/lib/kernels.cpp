/*
 * Picks a kernel set for the running CPU and routes each bulk operation to that set's version.
 * Callers get a set from best_kernels, keep it, and pass it to the dispatchers, which compare it
 * on every call and do not check that the CPU supports it. For a vector set that is not built in,
 * functions of the same names forward to the scalar kernels, so the dispatchers need no
 * conditional compilation.
 */
#include "kernels.hpp"

#include <atomic>

// A set that is not built in falls through to false, so best_kernels passes it over. AVX2 needs
// both the build macro and the CPU's own answer.
bool kernels_available(kernel_set set) {
    if (set == kernel_set::scalar) return true;
#if defined(TEPSAL_HAVE_AVX2)
    if (set == kernel_set::avx2) return __builtin_cpu_supports("avx2");
#endif
#if defined(TEPSAL_HAVE_SIMD128)
    // A module built with them does not load where the engine lacks SIMD.
    if (set == kernel_set::simd128) return true;
#endif
    return false;
}

kernel_set best_kernels() {
    // The library's only global, found once and safe from any thread (two
    // threads at once find the same). An atomic rather than a guarded
    // static: the library then needs nothing of the C++ runtime.
    static std::atomic<int> best{-1};
    // Relaxed order is enough because the number is all that threads share; no other data is
    // published with it. The initial -1 lies outside the enum's values, 0 to 2, so it can only
    // mean not found yet.
    int k = best.load(std::memory_order_relaxed);
    if (k < 0) {
        k = static_cast<int>(kernels_available(kernel_set::avx2)      ? kernel_set::avx2
                             : kernels_available(kernel_set::simd128) ? kernel_set::simd128
                                                                      : kernel_set::scalar);
        best.store(k, std::memory_order_relaxed);
    }
    return static_cast<kernel_set>(k);
}

const char* kernel_name(kernel_set set) {
    return set == kernel_set::avx2 ? "avx2" : set == kernel_set::simd128 ? "simd128" : "scalar";
}

#if !defined(TEPSAL_HAVE_AVX2)
// Never chosen where the CPU cannot run them; these keep the library linkable.
void pack_lines_avx2(const unsigned char* src, std::size_t lines, char* dst, bool crlf) {
    pack_lines_scalar(src, lines, dst, crlf);
}
std::size_t unpack_groups_avx2(const unsigned char* src, std::size_t limit, unsigned char* dst) {
    return unpack_groups_scalar(src, limit, dst);
}
// The route is left untouched, since the scalar checksum takes none.
std::uint32_t
checksum_avx2(std::uint32_t sum, const unsigned char* data, std::size_t n, checksum_route&) {
    return checksum_scalar(sum, data, n);
}
std::size_t unpack_lines_avx2(const unsigned char* src,
                              std::size_t n,
                              std::size_t max_lines,
                              unsigned char* dst,
                              std::size_t& lines) {
    return unpack_lines_scalar(src, n, max_lines, dst, lines);
}
#endif

#if !defined(TEPSAL_HAVE_SIMD128)
void pack_lines_simd128(const unsigned char* src, std::size_t lines, char* dst, bool crlf) {
    pack_lines_scalar(src, lines, dst, crlf);
}
std::size_t unpack_groups_simd128(const unsigned char* src, std::size_t limit, unsigned char* dst) {
    return unpack_groups_scalar(src, limit, dst);
}
std::size_t unpack_lines_simd128(const unsigned char* src,
                                 std::size_t n,
                                 std::size_t max_lines,
                                 unsigned char* dst,
                                 std::size_t& lines) {
    return unpack_lines_scalar(src, n, max_lines, dst, lines);
}
std::uint32_t
checksum_simd128(std::uint32_t sum, const unsigned char* data, std::size_t n, checksum_route&) {
    return checksum_scalar(sum, data, n);
}
#endif

// The route must be the same object for every block of one stream, as a vector kernel carries its
// choice of method in it from block to block. The scalar set ignores it.
std::uint32_t checksum_block(kernel_set set,
                             std::uint32_t sum,
                             const unsigned char* data,
                             std::size_t n,
                             checksum_route& route) {
    return set == kernel_set::avx2      ? checksum_avx2(sum, data, n, route)
           : set == kernel_set::simd128 ? checksum_simd128(sum, data, n, route)
                                        : checksum_scalar(sum, data, n);
}

// The set is tested on its own because scalar summing never updates the route. For a vector set,
// 23 blocks walked in a row still give false and 24 give true.
bool checksum_falls_back(kernel_set set, const checksum_route& route) {
    return set == kernel_set::scalar || route.walked >= checksum_walks_long;
}

void pack_lines(kernel_set set, const unsigned char* src, std::size_t lines, char* dst, bool crlf) {
    if (set == kernel_set::avx2)
        pack_lines_avx2(src, lines, dst, crlf);
    else if (set == kernel_set::simd128)
        pack_lines_simd128(src, lines, dst, crlf);
    else
        pack_lines_scalar(src, lines, dst, crlf);
}

// No source length is passed, so the caller must know that `limit` groups are there. The decoder
// checks for 66 characters first: up to 2 of line end and 16 groups of 4.
std::size_t
unpack_groups(kernel_set set, const unsigned char* src, std::size_t limit, unsigned char* dst) {
    return set == kernel_set::avx2      ? unpack_groups_avx2(src, limit, dst)
           : set == kernel_set::simd128 ? unpack_groups_simd128(src, limit, dst)
                                        : unpack_groups_scalar(src, limit, dst);
}

// `dst` needs unpack_write_past bytes beyond the last line asked for. codec_decode_lines therefore
// asks for one line fewer: with room for 3 lines, 2 go straight to `dst`, reaching at most byte
// 104 of 144, and the third goes through a copy.
std::size_t unpack_lines(kernel_set set,
                         const unsigned char* src,
                         std::size_t n,
                         std::size_t max_lines,
                         unsigned char* dst,
                         std::size_t& lines) {
    return set == kernel_set::avx2      ? unpack_lines_avx2(src, n, max_lines, dst, lines)
           : set == kernel_set::simd128 ? unpack_lines_simd128(src, n, max_lines, dst, lines)
                                        : unpack_lines_scalar(src, n, max_lines, dst, lines);
}
