#include "harness.hpp"

#include "decode.hpp"
#include "encode.hpp"
#include "messages.hpp"
#include "process.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>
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
template <typename Convert> reference_result run_on(int in_fd, Convert convert) {
    // Not std::tmpfile(): on Windows its names clash between test programs
    // running at once.
    std::FILE* out = scratch_file();
    std::FILE* captured = scratch_file();

    set_report_stream(captured);
    reference_result r;
    // The conversion closes its output: it gets a descriptor of its own.
    r.status = convert(named_file{in_fd, "IN"}, named_file{dup(fileno(out)), "OUT"});
    set_report_stream(nullptr);

    r.output = read_all(out);
    std::fclose(out);
    r.messages = read_all(captured);
    std::fclose(captured);
    return r;
}

template <typename Convert>
reference_result run_in_memory(const std::string& input, Convert convert) {
    std::FILE* in = scratch_file(input);
    const reference_result r = run_on(fileno(in), convert);
    std::fclose(in);
    return r;
}

// Another thread writes the input into a pipe in pieces of random sizes, now
// and then yielding, so the conversion's reads return short and unevenly.
template <typename Convert>
reference_result run_piped(const std::string& input, std::uint64_t seed, Convert convert) {
    int fds[2];
    make_pipe(fds);
    std::thread feeder([&] {
        std::mt19937_64 rng(seed);
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t piece = rng() % 4 == 0 ? 1 + rng() % 70000 : 1 + rng() % 300;
            const ssize_t put =
                write(fds[1], input.data() + at, std::min(piece, input.size() - at));
            if (put <= 0) break; // the conversion stopped reading
            at += static_cast<std::size_t>(put);
            if (rng() % 8 == 0) std::this_thread::yield();
        }
        close(fds[1]);
    });
    const reference_result r = run_on(fds[0], convert);
    // Whatever the conversion left unread, so that the feeder can finish.
    char sink[4096];
    while (read(fds[0], sink, sizeof sink) > 0) {
    }
    feeder.join();
    close(fds[0]);
    return r;
}

} // namespace

reference_result run_encode(const std::string& input) {
    return run_in_memory(input, [](named_file in, named_file out) { return encode_file(in, out); });
}

reference_result run_decode(const std::string& text) {
    return run_in_memory(text, decode_file);
}

reference_result run_encode_in_blocks(const std::string& input, std::size_t block, reading who) {
    return run_in_memory(input, [=](named_file in, named_file out) {
        return encode_file_in_blocks(in, out, block, who);
    });
}

reference_result run_decode_in_blocks(const std::string& text,
                                      std::size_t in_block,
                                      std::size_t out_block,
                                      reading who) {
    return run_in_memory(text, [=](named_file in, named_file out) {
        return decode_file_in_blocks(in, out, in_block, out_block, who);
    });
}

reference_result run_encode_piped(const std::string& input, std::uint64_t seed, reading who) {
    return run_piped(input, seed, [who](named_file in, named_file out) {
        return encode_file_in_blocks(in, out, encode_block_bytes, who);
    });
}

reference_result run_decode_piped(const std::string& text, std::uint64_t seed, reading who) {
    return run_piped(text, seed, [who](named_file in, named_file out) {
        return decode_file_in_blocks(in, out, decode_block_bytes, decode_out_bytes, who);
    });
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
