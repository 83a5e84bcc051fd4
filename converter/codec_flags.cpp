#include "codec_flags.hpp"

#include "platform.hpp"
#include "tepsal.h"

#include <algorithm>
#include <atomic>
#include <climits>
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

// The number `text` spells in decimal digits alone, from 1 on; 0 for
// anything else (no text, a sign, a blank, other characters, 0, or a number
// past what an unsigned holds), which leaves the choice as if unset.
unsigned forced_threads(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    unsigned n = 0;
    for (const char* d = text; *d != '\0'; ++d) {
        if (*d < '0' || *d > '9') return 0;
        const auto digit = static_cast<unsigned>(*d - '0');
        if (n > (UINT_MAX - digit) / 10) return 0;
        n = n * 10 + digit;
    }
    return n;
}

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
    if (const unsigned n = forced_threads(std::getenv("TEPSAL_THREADS")); n > 0)
        return std::min(n, most_threads);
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
