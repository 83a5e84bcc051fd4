#include "harness.hpp"

#include "decode.hpp"
#include "encode.hpp"
#include "messages.hpp"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace {

std::string read_all(std::FILE* f) {
    std::string s;
    std::rewind(f);
    for (int c; (c = std::getc(f)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
}

// The conversion reads from and writes to temporary files, as the program
// does to real ones; what it reports is captured in a third.
template <typename Convert>
reference_result run_in_memory(const std::string& input, Convert convert) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* captured = std::tmpfile();
    if (in == nullptr || out == nullptr || captured == nullptr ||
        std::fwrite(input.data(), 1, input.size(), in) != input.size() || std::fflush(in) != 0)
        throw std::runtime_error("cannot set up files");
    std::rewind(in);

    set_report_stream(captured);
    reference_result r;
    // The conversion closes its output: it gets a descriptor of its own.
    r.status = convert(named_file{fileno(in), "IN"}, named_file{dup(fileno(out)), "OUT"});
    set_report_stream(nullptr);

    std::fclose(in);
    r.output = read_all(out);
    std::fclose(out);
    r.messages = read_all(captured);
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
