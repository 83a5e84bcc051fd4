#include "harness.hpp"

#include "decode.hpp"
#include "encode.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace {

template <typename Convert>
reference_result run_in_memory(const std::string& input, Convert convert) {
    std::string data = input;
    data.push_back('\0'); // fmemopen wants room even for an empty input
    std::FILE* in = fmemopen(data.data(), input.size(), "rb");
    char* out_buf = nullptr;
    std::size_t out_len = 0;
    std::FILE* out = open_memstream(&out_buf, &out_len);
    std::FILE* captured = std::tmpfile();
    if (in == nullptr || out == nullptr || captured == nullptr)
        throw std::runtime_error("cannot set up streams");

    std::fflush(stdout);
    const int saved = dup(1);
    dup2(fileno(captured), 1);
    reference_result r;
    r.status = convert(named_file{in, "IN"}, named_file{out, "OUT"});
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);

    std::fclose(in);
    r.output.assign(out_buf, out_len);
    std::free(out_buf);
    std::rewind(captured);
    for (int c; (c = std::getc(captured)) != EOF;) r.messages.push_back(static_cast<char>(c));
    std::fclose(captured);
    return r;
}

} // namespace

reference_result run_encode(const std::string& input) {
    return run_in_memory(input, encode_file);
}

reference_result run_decode(const std::string& text) {
    return run_in_memory(text, decode_file);
}

std::string random_bytes(std::mt19937_64& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& ch : s) ch = static_cast<char>(rng());
    return s;
}

std::string structured_bytes(std::mt19937_64& rng, std::size_t n, int kind) {
    std::string s(n, '\0');
    switch (kind) {
    case 0:
        return random_bytes(rng, n);
    case 1:
        break; // zeros
    case 2:
        s.assign(n, '\xFF');
        break;
    case 3: // text with line ends
        for (std::size_t i = 0; i < n; ++i)
            s[i] = (rng() % 13 == 0) ? '\n' : static_cast<char>(' ' + rng() % 95);
        break;
    default: // runs of zeros, 0xFF and random bytes
        for (std::size_t i = 0; i < n;) {
            const std::size_t run = 1 + rng() % 200;
            const int what = static_cast<int>(rng() % 3);
            for (std::size_t j = 0; j < run && i < n; ++j, ++i)
                s[i] = what == 0 ? '\0' : what == 1 ? '\xFF' : static_cast<char>(rng());
        }
    }
    return s;
}
