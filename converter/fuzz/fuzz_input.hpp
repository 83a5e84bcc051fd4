// How the fuzz targets read their input: a first byte of choices, then up to
// seven chunk sizes of two bytes each, then the body (text or bytes).
//
//   byte 0: bits 0..2 how many chunk sizes follow, bit 3 TEPSAL_SCALAR,
//           bit 4 TEPSAL_CRLF (encoding)
//
// Each size is taken modulo the body's length plus one, so that any cut,
// empty chunks included, can be reached.
#pragma once

#include "chunked.hpp"
#include "tepsal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct fuzz_input {
    unsigned flags = 0;
    chunk_sizes sizes;
    std::string body;
};

inline fuzz_input read_fuzz_input(const std::uint8_t* data, std::size_t size) {
    fuzz_input in;
    if (size == 0) return in;
    const unsigned choices = data[0];
    in.flags = ((choices & 8) != 0 ? TEPSAL_SCALAR : 0u) | ((choices & 16) != 0 ? TEPSAL_CRLF : 0u);
    std::size_t at = 1;
    std::size_t count = choices & 7;
    std::vector<unsigned> raw;
    for (; count > 0 && at + 2 <= size; --count, at += 2)
        raw.push_back(data[at] | static_cast<unsigned>(data[at + 1]) << 8);
    in.body.assign(reinterpret_cast<const char*>(data + at), size - at);
    for (unsigned v : raw) in.sizes.push_back(v % (in.body.size() + 1));
    return in;
}

[[noreturn]] inline void fuzz_fault(const std::string& what) {
    std::fprintf(stderr, "fault: %s\n", what.c_str());
    std::abort();
}
