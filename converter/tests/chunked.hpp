// The codec driven through its public interface a chunk at a time, every
// rule of each call checked on the way: each chunk in a buffer of its own
// size (so that a read past it shows under the sanitizers), guard bytes
// after each output bound, nothing taken or changed after the checksum
// group. Shared by the tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Chunk sizes: each in turn, whatever is left in a last chunk. A size
// beyond what is left gives a shorter or an empty chunk.
using chunk_sizes = std::vector<std::size_t>;

struct chunked {
    std::string output;
    int status = 0; // decoding: tepsal_decode_final's
    std::uint32_t sum = 0, received = 0;
    std::size_t used = 0; // decoding: the characters taken in all
    std::string fault;    // the first rule a call broke, empty if none
    bool operator==(const chunked&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const chunked& r) {
    return os << "status " << r.status << ", " << r.output.size() << " characters or bytes, sums "
              << r.sum << "/" << r.received << ", used " << r.used << ", fault: " << r.fault;
}

chunked encode_chunked(const std::string& data, const chunk_sizes& sizes, unsigned flags);
chunked decode_chunked(const std::string& text, const chunk_sizes& sizes, unsigned flags);

// How a decoding differs from the literal reference's reading of the same
// text: the bytes tepsal -b keeps, the status its message stands for, and
// for a mismatch the two sums the message prints. Empty if in nothing.
std::string reference_difference(const std::string& text, const chunked& decoded);

// For drivers of the codec like these: the bytes after each output bound,
// whether they are intact, the first rule broken, the next chunk of `all`
// from `at` (chunk `i`) in a buffer of its own size.
inline constexpr unsigned char chunk_guard = 0xA5;
inline constexpr std::size_t chunk_guard_bytes = 64;
bool guard_intact(const std::vector<unsigned char>& buf, std::size_t from);
void note_fault(chunked& r, const std::string& what);
std::vector<unsigned char>
next_chunk(const std::string& all, std::size_t at, const chunk_sizes& sizes, std::size_t i);

// `text` with every line feed made carriage return plus line feed.
std::string with_crlf(const std::string& text);
