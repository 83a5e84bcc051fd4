#include "codec_flags.hpp"

#include "platform.hpp"
#include "tepsal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

unsigned codec_flags() {
    static const unsigned flags = [] {
        const char* forced = std::getenv("TEPSAL_KERNEL");
        return forced != nullptr && std::strcmp(forced, "scalar") == 0 ? TEPSAL_SCALAR : 0u;
    }();
    return flags;
}

namespace {

// -1: none yet. The checksum stage tells from a thread of its own.
std::atomic<int> codec_set{-1};
std::atomic<int> stage_set{-1};

// More threads than this gain nothing: the reader, the writer and the
// checksum bound the run long before.
constexpr unsigned most_threads = 64;

} // namespace

void note_codec_kernels(kernel_set set) {
    stage_set.store(-1);
    codec_set.store(static_cast<int>(set));
}

void note_stage_kernels(kernel_set set) {
    stage_set.store(static_cast<int>(set));
}

kernels_used last_kernels_used() {
    kernels_used k;
    const int codec = codec_set.load(), stage = stage_set.load();
    k.codec_known = codec >= 0;
    if (k.codec_known) k.codec = static_cast<kernel_set>(codec);
    k.stage_ran = stage >= 0;
    if (k.stage_ran) k.stage = static_cast<kernel_set>(stage);
    return k;
}

unsigned converter_threads(bool in_regular) {
    if (const char* forced = std::getenv("TEPSAL_THREADS"); forced != nullptr) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(forced, &end, 10);
        if (end != forced && *end == '\0' && n >= 1)
            return static_cast<unsigned>(std::min<unsigned long>(n, most_threads));
    }
    // With two cores or fewer the reader, the converter and the writer have
    // them busy already; where waking a thread costs more than it gains,
    // neither does sharing the conversion.
    // Nor does it in a pipeline, where the stages around tepsal set the pace
    // and the workers only add switches (256 MiB through cat on both sides,
    // medians of 11: -b 0.247 s shared among 4 against 0.234 s alone, -s
    // 0.262 s against 0.241 s).
    const unsigned cpus = available_cpus();
    if (cpus <= 2 || !reader_thread_pays() || !in_regular) return 1;
    return std::min(cpus - 2, 4u);
}
