// Throughput of tepsal's kernels, in bytes of input per second.
#include "decode.hpp"
#include "encode.hpp"
#include "format.hpp"
#include "kernels.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kib = 1024;

std::vector<unsigned char> make_data(std::size_t n, int kind) {
    std::vector<unsigned char> v(n);
    std::mt19937_64 rng(1);
    for (auto& b : v) b = kind == 0 ? static_cast<unsigned char>(rng()) : 0xFF;
    return v;
}

void BM_checksum_scalar(benchmark::State& state) {
    const auto data = make_data(static_cast<std::size_t>(state.range(0)), 0);
    std::uint32_t sum = 0;
    for (auto _ : state) {
        sum = checksum_scalar(sum, data.data(), data.size());
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_checksum_scalar)->Arg(192 * kib);

void BM_checksum_block(benchmark::State& state) {
    const auto data = make_data(192 * kib, static_cast<int>(state.range(0)));
    std::uint32_t sum = 0;
    for (auto _ : state) {
        sum = checksum_block(sum, data.data(), data.size());
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.SetLabel(state.range(0) == 0 ? "random" : "0xFF");
}
BENCHMARK(BM_checksum_block)->Arg(0)->Arg(1);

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
        if (k == kernel_set::avx2) pack_lines_avx2(data.data(), lines, out.data());
        else pack_lines_scalar(data.data(), lines, out.data());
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
            if (k == kernel_set::avx2) unpack_groups_avx2(text.data() + g * 4, 16, out.data() + g * 3);
            else unpack_groups_scalar(text.data() + g * 4, 16, out.data() + g * 3);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * groups * 3));
    state.SetLabel(kernel_name(k));
}
BENCHMARK(BM_unpack_groups)->Arg(0)->Arg(1);

// Whole conversions from memory to /dev/null, in bytes of binary data per second.
std::vector<char> encoded_text(const std::vector<unsigned char>& data) {
    std::vector<char> in(data.begin(), data.end());
    std::FILE* src = fmemopen(in.data(), in.size(), "rb");
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* dst = open_memstream(&buf, &len);
    encode_file({src, "in"}, {dst, "out"});
    std::fclose(src);
    std::vector<char> text(buf, buf + len);
    std::free(buf);
    return text;
}

template <typename Convert>
void run_whole(benchmark::State& state, std::vector<char> input, std::size_t bytes, Convert convert) {
    for (auto _ : state) {
        std::FILE* src = fmemopen(input.data(), input.size(), "rb");
        std::FILE* dst = std::fopen("/dev/null", "wb");
        if (convert(named_file{src, "in"}, named_file{dst, "/dev/null"}) != 0) state.SkipWithError("failed");
        std::fclose(src);
    }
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
