// libtepsal in memory through its public interface alone, beside memcpy:
// tepsal_checksum, tepsal_encode_buffer and tepsal_decode_buffer over 256 MiB
// of each kind of data, in bytes of data per second. Built against any
// version's library (it needs nothing but tepsal.h), so that two versions
// can be measured in alternating runs.
#include "tepsal.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::size_t data_bytes = std::size_t{256} << 20;

// 0 random, 1 text, 2 0xFF, 3 zeros, 4 the densest carrying (a carry every
// 16 bytes: one byte of 253 brings the state to where 0x05, fourteen 0x01
// and 0xFF, repeated, carry at every 0xFF).
const char* const kind_names[] = {"random", "text", "0xFF", "zeros", "worst"};

struct input {
    int kind = -1;
    std::vector<unsigned char> data;
    std::vector<char> text;
};

// One kind at a time, made when its first benchmark runs.
const input& input_of(int kind) {
    static input in;
    if (in.kind == kind) return in;
    in.kind = kind;
    in.data.assign(data_bytes, 0);
    std::mt19937_64 rng(1);
    for (std::size_t i = 0; i < data_bytes; ++i) {
        auto& b = in.data[i];
        switch (kind) {
        case 0:
            b = static_cast<unsigned char>(rng());
            break;
        case 1:
            b = static_cast<unsigned char>(' ' + rng() % 95);
            break;
        case 2:
            b = 0xFF;
            break;
        case 3:
            break;
        default:
            b = i == 0 ? 253 : (i - 1) % 16 == 0 ? 0x05 : (i - 1) % 16 == 15 ? 0xFF : 0x01;
        }
    }
    in.text.assign(tepsal_text_length(data_bytes, 0), 0);
    if (tepsal_encode_buffer(in.data.data(), data_bytes, in.text.data(), 0) != in.text.size())
        std::abort();
    return in;
}

void finish(benchmark::State& state, int kind) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data_bytes));
    state.SetLabel(kind_names[kind]);
}

void BM_memcpy(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const input& in = input_of(kind);
    std::vector<unsigned char> out(data_bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data.data(), data_bytes);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, kind);
}

void BM_checksum(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const input& in = input_of(kind);
    // From 0 every time: the worst case carries as it does only from there.
    for (auto _ : state) {
        std::uint32_t sum = tepsal_checksum(0, in.data.data(), data_bytes);
        benchmark::DoNotOptimize(sum);
    }
    finish(state, kind);
}

void BM_encode(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const input& in = input_of(kind);
    std::vector<char> out(in.text.size());
    for (auto _ : state) {
        if (tepsal_encode_buffer(in.data.data(), data_bytes, out.data(), 0) != out.size())
            state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, kind);
}

void BM_decode(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const input& in = input_of(kind);
    std::vector<unsigned char> out(tepsal_decode_bound(in.text.size()));
    for (auto _ : state) {
        size_t written = 0;
        if (tepsal_decode_buffer(in.text.data(), in.text.size(), out.data(), &written) !=
                TEPSAL_OK ||
            written != data_bytes)
            state.SkipWithError("not decoded whole");
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, kind);
}

// Kind by kind, so that one kind's data is made once.
void register_all() {
    for (int kind = 0; kind < 5; ++kind) {
        benchmark::RegisterBenchmark("BM_memcpy", BM_memcpy)
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_checksum", BM_checksum)
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_encode", BM_encode)
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_decode", BM_decode)
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
