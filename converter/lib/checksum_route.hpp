// The choice of a checksum path as the data goes, shared by every kernel set;
// each brings its own linear kernel. Included by the kernel files only.
#pragma once

#include "kernels.hpp"

#include <cstring>

// The linear kernels take chunks of 96 bytes (a multiple of 24, so that a
// chunk moves a state by a plain sum), eight at a time.
inline constexpr std::size_t chunk_bytes = 96;
inline constexpr std::size_t route_chunks = 8;
inline constexpr std::size_t route_block = chunk_bytes * route_chunks;
// Chunks of a linear block the filter sent to the walker, from which the
// next block goes to the walker; groups of a walked block the filter let
// through, up to which the next goes back to the linear kernel. A flagged
// chunk costs about as much as walking it, so the two agree.
inline constexpr unsigned walk_from = 3;
inline constexpr unsigned walk_back = 2;

// The end of a linear block: `starts` holds the state predicted at the start
// of each chunk and at the block's end, `mask` a bit for each chunk the filter
// flagged, which is walked from its start. A walk that ends elsewhere than
// predicted met a carry: the block ends after that chunk. Returns the bytes
// taken, with `sum` the state there.
inline std::size_t walk_flagged(std::uint32_t& sum,
                                const unsigned char* data,
                                const std::uint32_t* starts,
                                unsigned mask,
                                unsigned& flagged) {
    while (mask != 0) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(mask));
        mask &= mask - 1;
        ++flagged;
        unsigned groups = 0;
        const std::uint32_t walked =
            checksum_walk(starts[k], data + k * chunk_bytes, chunk_bytes, groups);
        if (walked != starts[k + 1]) {
            sum = walked;
            flagged += route_chunks;
            return (k + 1) * chunk_bytes;
        }
    }
    sum = starts[route_chunks];
    return route_block;
}

// `Linear` sums whole chunks from route_block bytes at data: it returns the
// bytes it took (at least one chunk) and the chunks it flagged, route_chunks
// or more if a carry cut the block short.
template <class Linear>
std::uint32_t checksum_routed(std::uint32_t sum,
                              const unsigned char* data,
                              std::size_t n,
                              checksum_route& route,
                              Linear linear) {
    sum &= 0xFFFFFF;
    while (n >= route_block) {
        // A block that starts and ends with the same eight bytes of one
        // value may start a run: how far it goes is then worth a look.
        std::uint64_t head, tail;
        std::memcpy(&head, data, sizeof head);
        std::memcpy(&tail, data + route_block - sizeof tail, sizeof tail);
        if (head == tail && head == data[0] * std::uint64_t{0x0101010101010101}) {
            const std::size_t run = same_bytes(data, n);
            if (run >= route_block) {
                sum = checksum_repeat(sum, data[0], run);
                data += run;
                n -= run;
                continue;
            }
        }
        unsigned flagged = 0;
        std::size_t done = route_block;
        if (route.walking) {
            sum = checksum_walk(sum, data, route_block, flagged);
            route.walking = flagged > walk_back;
            if (route.walked < checksum_walks_long) ++route.walked;
        } else {
            done = linear(sum, data, flagged);
            route.walking = flagged >= walk_from;
            route.walked = 0;
        }
        data += done;
        n -= done;
    }
    unsigned flagged = 0;
    return checksum_walk(sum, data, n, flagged);
}
