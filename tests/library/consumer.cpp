// A C++ program against the installed library, found through its CMake
// package: the C interface from C++, with the state on the stack of each of
// several threads at once, both kernel sets, and both line ends.
#include <tepsal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned char> some_bytes(std::size_t n, std::uint32_t seed) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(seed >> 24);
    }
    return v;
}

// Encodes in pieces of `step` bytes and decodes the text back in pieces of
// `step` characters; true when the bytes come back and the sums match.
bool round_trip(const std::vector<unsigned char>& data, std::size_t step, unsigned flags) {
    std::string text(tepsal_text_length(data.size(), flags), '\0');
    std::vector<char> out(tepsal_encode_bound(step) + TEPSAL_FINAL_MAX);
    tepsal_state s;
    tepsal_encode_init(&s, flags);
    std::string streamed;
    for (std::size_t at = 0; at < data.size(); at += step) {
        const std::size_t n = std::min(step, data.size() - at);
        streamed.append(out.data(), tepsal_encode(&s, data.data() + at, n, out.data()));
    }
    streamed.append(out.data(), tepsal_encode_final(&s, out.data()));
    if (tepsal_encode_buffer(data.data(), data.size(), text.data(), flags) != text.size() ||
        streamed != text)
        return false;

    std::vector<unsigned char> back;
    std::vector<unsigned char> piece(tepsal_decode_bound(step));
    tepsal_decode_init(&s, flags & TEPSAL_SCALAR);
    int status = TEPSAL_MORE;
    for (std::size_t at = 0; at < text.size() && status == TEPSAL_MORE;) {
        const std::size_t n = std::min(step, text.size() - at);
        std::size_t used = 0, written = 0;
        status = tepsal_decode(&s, text.data() + at, n, piece.data(), &used, &written);
        back.insert(back.end(), piece.begin(), piece.begin() + static_cast<long>(written));
        // Short of the checksum group, every character is taken.
        if (status == TEPSAL_MORE && used != n) return false;
        at += used;
    }
    return tepsal_decode_final(&s) == TEPSAL_OK && back == data &&
           tepsal_sum(&s) == tepsal_checksum(0, data.data(), data.size()) &&
           tepsal_received_sum(&s) == tepsal_sum(&s);
}

} // namespace

int main() {
    struct job {
        std::size_t size, step;
        unsigned flags;
        bool ok = false;
    };
    std::vector<job> jobs = {
        {0, 1, 0},
        {1, 1, TEPSAL_CRLF},
        {47, 5, TEPSAL_SCALAR},
        {48, 64, 0},
        {100000, 65536, TEPSAL_CRLF},
        {300000, 4099, TEPSAL_SCALAR},
        {1 << 20, 1 << 16, 0},
        {1 << 20, 1 << 16, TEPSAL_CRLF | TEPSAL_SCALAR},
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&jobs, i] {
            job& j = jobs[i];
            j.ok = round_trip(some_bytes(j.size, static_cast<std::uint32_t>(i)), j.step, j.flags);
        });
    for (auto& t : threads) t.join();
    int failed = 0;
    for (const job& j : jobs)
        if (!j.ok) {
            std::fprintf(stderr,
                         "consumer-cxx: %lu bytes in pieces of %lu, flags %u failed\n",
                         static_cast<unsigned long>(j.size),
                         static_cast<unsigned long>(j.step),
                         j.flags);
            ++failed;
        }
    if (failed != 0) return 1;
    std::printf("consumer-cxx: %lu round trips on as many threads passed\n",
                static_cast<unsigned long>(jobs.size()));
    return 0;
}
