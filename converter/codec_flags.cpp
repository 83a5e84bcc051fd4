#include "codec_flags.hpp"

#include "platform.hpp"
#include "tepsal.h"

#include <algorithm>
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

// More threads than this gain nothing: the reader, the writer and the
// checksum bound the run long before.
constexpr unsigned most_threads = 64;

} // namespace

unsigned converter_threads() {
    if (const char* forced = std::getenv("TEPSAL_THREADS"); forced != nullptr) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(forced, &end, 10);
        if (end != forced && *end == '\0' && n >= 1)
            return static_cast<unsigned>(std::min<unsigned long>(n, most_threads));
    }
    // With two cores or fewer the reader, the converter and the writer have
    // them busy already; where waking a thread costs more than it gains,
    // neither does sharing the conversion.
    const unsigned cpus = available_cpus();
    if (cpus <= 2 || !reader_thread_pays()) return 1;
    return std::min(cpus - 2, 4u);
}
