#include "codec_flags.hpp"

#include "tepsal.h"

#include <cstdlib>
#include <cstring>

unsigned codec_flags() {
    static const unsigned flags = [] {
        const char* forced = std::getenv("TEPSAL_KERNEL");
        return forced != nullptr && std::strcmp(forced, "scalar") == 0 ? TEPSAL_SCALAR : 0u;
    }();
    return flags;
}
