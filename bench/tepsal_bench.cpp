// Throughput of tepsal's kernels, in bytes of input per second.
#include "decode.hpp"
#include "encode.hpp"
#include "format.hpp"
#include "kernels.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kib = 1024;

// Kinds of data: 0 random, 1 all 0xFF (carries every few bytes, so the vector
// checksum's predictions fail), 2 text, 3 zeros.
std::vector<unsigned char> make_data(std::size_t n, int kind) {
    std::vector<unsigned char> v(n);
    std::mt19937_64 rng(1);
    for (auto& b : v)
        b = kind == 0   ? static_cast<unsigned char>(rng())
            : kind == 1 ? 0xFF
            : kind == 2 ? static_cast<unsigned char>(' ' + rng() % 95)
                        : 0;
    return v;
}

const char* kind_name(std::int64_t kind) {
    const char* names[] = {"random", "0xFF", "text", "zeros"};
    return names[kind];
}

// Arguments: kernel (0 scalar, 1 AVX2, 2 the byte chain), kind of data.
void BM_checksum(benchmark::State& state) {
    const kernel_set k = state.range(0) == 1 ? kernel_set::avx2 : kernel_set::scalar;
    const bool chain = state.range(0) == 2;
    if (!kernels_available(k)) return state.SkipWithError("not on this CPU");
    const auto data = make_data(192 * kib, static_cast<int>(state.range(1)));
    checksum_backoff backoff;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        sum = chain ? checksum_chain(sum, data.data(), data.size())
                    : checksum_block(k, sum, data.data(), data.size(), backoff);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.SetLabel(std::string(chain ? "byte chain" : kernel_name(k)) + " " +
                   kind_name(state.range(1)));
}
BENCHMARK(BM_checksum)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}});

// Per kernel set: 0 scalar, 1 AVX2 (skipped where the CPU lacks it).
kernel_set set_of(const benchmark::State& state) {
    return state.range(0) == 0 ? kernel_set::scalar : kernel_set::avx2;
}

void BM_pack_lines(benchmark::State& state) {
    const kernel_set k = set_of(state);
    if (!kernels_available(k)) return state.SkipWithError("not on this CPU");
    const std::size_t lines = 4096;
    const auto data = make_data(lines * line_bytes + kernel_slack, 0);
    std::vector<char> out(lines * (line_chars + 1) + kernel_slack);
    for (auto _ : state) {
        pack_lines(k, data.data(), lines, out.data(), false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lines * line_bytes));
    state.SetLabel(kernel_name(k));
}
BENCHMARK(BM_pack_lines)->Arg(0)->Arg(1);

void BM_unpack_groups(benchmark::State& state) {
    const kernel_set k = set_of(state);
    if (!kernels_available(k)) return state.SkipWithError("not on this CPU");
    const std::size_t groups = 64 * kib;
    std::vector<unsigned char> text(groups * 4);
    std::mt19937_64 rng(2);
    for (auto& c : text) c = static_cast<unsigned char>(0x20 + rng() % 0x40);
    std::vector<unsigned char> out(groups * 3 + kernel_slack);
    for (auto _ : state) {
        // Line by line, as the decoder takes them.
        for (std::size_t g = 0; g < groups; g += 16) {
            if (k == kernel_set::avx2)
                unpack_groups_avx2(text.data() + g * 4, 16, out.data() + g * 3);
            else
                unpack_groups_scalar(text.data() + g * 4, 16, out.data() + g * 3);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * groups * 3));
    state.SetLabel(kernel_name(k));
}
BENCHMARK(BM_unpack_groups)->Arg(0)->Arg(1);

// Whole lines of six-bit text, as the decoder meets them in a well-formed file.
void BM_unpack_lines(benchmark::State& state) {
    const kernel_set k = set_of(state);
    if (!kernels_available(k)) return state.SkipWithError("not on this CPU");
    const std::size_t lines = static_cast<std::size_t>(state.range(1));
    std::vector<unsigned char> text;
    std::mt19937_64 rng(5);
    for (std::size_t l = 0; l < lines; ++l) {
        for (int c = 0; c < line_chars; ++c)
            text.push_back(static_cast<unsigned char>(0x20 + rng() % 0x40));
        text.push_back('\n');
    }
    std::vector<unsigned char> out(lines * line_bytes + kernel_slack);
    for (auto _ : state) {
        std::size_t done = 0;
        if (k == kernel_set::avx2)
            unpack_lines_avx2(text.data(), text.size(), lines, out.data(), done);
        else
            unpack_lines_scalar(text.data(), text.size(), lines, out.data(), done);
        if (done != lines) state.SkipWithError("did not take every line");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lines * line_bytes));
    state.SetLabel(kernel_name(k));
}
// Lines per call: 256 stay in the first-level cache, 4096 (a decoder's block) do not.
BENCHMARK(BM_unpack_lines)->ArgsProduct({{0, 1}, {256, 4096}});

// Whole conversions from memory to /dev/null, in bytes of binary data per second.
// The input in a temporary file, at its start.
std::FILE* input_file(const std::vector<char>& data) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() ||
        std::fflush(f) != 0)
        std::abort();
    std::rewind(f);
    return f;
}

std::vector<char> encoded_text(const std::vector<unsigned char>& data) {
    std::FILE* src = input_file(std::vector<char>(data.begin(), data.end()));
    std::FILE* dst = std::tmpfile();
    if (dst == nullptr || encode_file({fileno(src), "in"}, {dup(fileno(dst)), "out"}) != 0)
        std::abort();
    std::fclose(src);
    std::vector<char> text;
    std::rewind(dst);
    for (int c; (c = std::getc(dst)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(dst);
    return text;
}

template <typename Convert>
void run_whole(benchmark::State& state,
               const std::vector<char>& input,
               std::size_t bytes,
               Convert convert) {
    std::FILE* src = input_file(input);
    for (auto _ : state) {
        std::rewind(src);
        const int dst = open("/dev/null", O_WRONLY);
        if (convert(named_file{fileno(src), "in"}, named_file{dst, "/dev/null"}) != 0)
            state.SkipWithError("failed");
    }
    std::fclose(src);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_encode_buffer(benchmark::State& state) {
    const auto data = make_data(16 * kib * kib, 0);
    run_whole(state, std::vector<char>(data.begin(), data.end()), data.size(), encode_file);
}
BENCHMARK(BM_encode_buffer)->Unit(benchmark::kMillisecond);

void BM_decode_buffer(benchmark::State& state) {
    const auto data = make_data(16 * kib * kib, 0);
    run_whole(state, encoded_text(data), data.size(), decode_file);
}
BENCHMARK(BM_decode_buffer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
