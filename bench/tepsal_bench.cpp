// Throughput of tepsal's kernels, in bytes of input per second.
#include "codec.hpp"
#include "decode.hpp"
#include "encode.hpp"
#include "format.hpp"
#include "kernels.hpp"
#include "tepsal.h"
#include "workers.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kib = 1024;

// Kinds of data: 0 random, 1 all 0xFF (a run: the checksum takes it in
// closed form), 2 text, 3 zeros.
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
    checksum_route route;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        sum = chain ? checksum_chain(sum, data.data(), data.size())
                    : checksum_block(k, sum, data.data(), data.size(), route);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.SetLabel(std::string(chain ? "byte chain" : kernel_name(k)) + " " +
                   kind_name(state.range(1)));
}
BENCHMARK(BM_checksum)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}});

// The checksum shared among threads by predicted chunk starts, exact: the
// chunks of each window of the pool's size are summed at once from starts
// predicted by checksum_measure and checksum_predict; a chunk's sum is kept
// only when the chunk before it ended exactly where its start was predicted,
// the first that did not is summed again from the true state, and the next
// window starts after it. Data that carries out of bit 23 often (0xFF)
// spoils every prediction: the window then leaves its chunks to the chain
// alone for a while. tepsal does not sum so (see bench/README.md): a carry
// comes about every 128 KiB of random data, so a window pays only if it is
// small, and then handing it round costs more than summing it.
struct shared_checksum {
    std::size_t chunk_bytes = 16 * kib;
    unsigned backoff = 0, skip = 0; // chunks left to the chain alone
};
std::uint32_t checksum_shared(worker_pool& pool,
                              shared_checksum& how,
                              unsigned flags,
                              std::uint32_t sum,
                              const unsigned char* data,
                              std::size_t n) {
    checksum_run alone(flags);
    const std::size_t c = std::max<std::size_t>(how.chunk_bytes, 64);
    const std::size_t width = std::min<std::size_t>(pool.size(), 64);
    std::size_t at = 0;
    while (n - at >= 2 * c && width >= 2) {
        if (how.skip > 0) {
            sum = alone.add(sum, data + at, c);
            at += c;
            --how.skip;
            continue;
        }
        const std::size_t chunks = std::min(width, (n - at) / c);
        std::uint32_t start[64], end[64];
        checksum_span spans[64];
        pool.run(chunks, [&](std::size_t i) { spans[i] = checksum_measure(data + at + i * c, c); });
        start[0] = sum;
        for (std::size_t i = 0; i + 1 < chunks; ++i)
            start[i + 1] = checksum_predict(start[i], spans[i]);
        pool.run(chunks, [&](std::size_t i) {
            checksum_run run(flags);
            end[i] = run.add(start[i], data + at + i * c, c);
        });
        std::size_t kept = 0;
        while (kept < chunks && start[kept] == sum) sum = end[kept++];
        at += kept * c;
        if (kept < chunks) {
            // The true state differs from the prediction: this chunk again.
            sum = alone.add(sum, data + at, c);
            at += c;
        }
        if (kept < chunks / 2) {
            how.backoff = how.backoff == 0 ? 1 : std::min(2 * how.backoff, 64u);
            how.skip = how.backoff * static_cast<unsigned>(chunks);
        } else {
            how.backoff = 0;
        }
    }
    return alone.add(sum, data + at, n - at);
}

// The checksum alone, shared among threads by predicted chunk starts, with the
// best kernels. Arguments: threads (1: the kernel alone, no pool), kind of
// data, chunk size in KiB. 8 MiB, as a few of the converter's blocks.
void BM_checksum_shared(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const auto data = make_data(8 * kib * kib, static_cast<int>(state.range(1)));
    worker_pool pool;
    pool.start(threads);
    shared_checksum how;
    how.chunk_bytes = static_cast<std::size_t>(state.range(2)) * kib;
    checksum_route route;
    if (checksum_shared(pool, how, 0, 5, data.data(), data.size()) !=
        checksum_block(best_kernels(), 5, data.data(), data.size(), route))
        return state.SkipWithError("the shared sum is wrong");
    std::uint32_t sum = 0;
    for (auto _ : state) {
        sum = checksum_shared(pool, how, 0, sum, data.data(), data.size());
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.SetLabel(std::to_string(pool.size()) + " threads " + kind_name(state.range(1)));
}
BENCHMARK(BM_checksum_shared)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 8, 15}, {0, 1}, {16, 64}})
    ->Unit(benchmark::kMillisecond);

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
    std::vector<char> text(tepsal_text_length(data.size(), 0));
    text.resize(tepsal_encode_buffer(data.data(), data.size(), text.data(), 0));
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
    run_whole(state,
              std::vector<char>(data.begin(), data.end()),
              data.size(),
              [](named_file in, named_file out) { return encode_file(in, out); });
}
BENCHMARK(BM_encode_buffer)->Unit(benchmark::kMillisecond);

void BM_decode_buffer(benchmark::State& state) {
    const auto data = make_data(16 * kib * kib, 0);
    run_whole(state, encoded_text(data), data.size(), decode_file);
}
BENCHMARK(BM_decode_buffer)->Unit(benchmark::kMillisecond);

// The codec in memory, over 256 MiB of random data (kind 0) or of 0xFF bytes
// (kind 1): through the public interface in chunks, against the kernels it
// runs called directly on the same bytes (packing or unpacking 256 lines,
// then summing them, as the codec does), and against memcpy of the data, all
// in bytes of data per second. Arguments: kind, chunk size in KiB (0: one
// call for the whole).
constexpr std::size_t codec_bytes = 256 * kib * kib;

struct codec_data {
    std::vector<unsigned char> data;
    std::vector<char> text;
};

const codec_data& codec_input(std::int64_t kind) {
    static codec_data made[2];
    codec_data& d = made[kind];
    if (d.data.empty()) {
        d.data = make_data(codec_bytes, static_cast<int>(kind));
        d.text = encoded_text(d.data);
    }
    return d;
}

std::size_t chunk_of(const benchmark::State& state, std::size_t whole) {
    return state.range(1) == 0 ? whole : static_cast<std::size_t>(state.range(1)) * kib;
}

void BM_codec_memcpy(benchmark::State& state) {
    const codec_data& d = codec_input(state.range(0));
    std::vector<unsigned char> out(d.data.size());
    for (auto _ : state) {
        std::memcpy(out.data(), d.data.data(), d.data.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.data.size()));
    state.SetLabel(kind_name(state.range(0)));
}

void BM_codec_encode(benchmark::State& state) {
    const codec_data& d = codec_input(state.range(0));
    const std::size_t chunk = chunk_of(state, d.data.size());
    std::vector<char> text(d.text.size() + tepsal_encode_bound(chunk));
    for (auto _ : state) {
        tepsal_state s;
        tepsal_encode_init(&s, 0);
        std::size_t len = 0;
        for (std::size_t at = 0; at < d.data.size(); at += chunk)
            len += tepsal_encode(
                &s, d.data.data() + at, std::min(chunk, d.data.size() - at), text.data() + len);
        len += tepsal_encode_final(&s, text.data() + len);
        if (len != d.text.size()) state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.data.size()));
    state.SetLabel(kind_name(state.range(0)));
}

void BM_codec_encode_kernels(benchmark::State& state) {
    const codec_data& d = codec_input(state.range(0));
    const kernel_set k = best_kernels();
    const std::size_t piece = 256 * line_bytes, lines = d.data.size() / line_bytes;
    std::vector<char> text(d.text.size() + kernel_slack);
    for (auto _ : state) {
        checksum_route route;
        std::uint32_t sum = 0;
        for (std::size_t l = 0; l < lines; l += 256) {
            const std::size_t n = std::min<std::size_t>(256, lines - l);
            pack_lines(k, d.data.data() + l * line_bytes, n, text.data() + l * 65, false);
            sum = checksum_block(k, sum, d.data.data() + l * line_bytes, n * line_bytes, route);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lines * line_bytes));
    state.SetLabel(std::string(kind_name(state.range(0))) + " " + kernel_name(k) + ", " +
                   std::to_string(piece) + " bytes at a time");
}

void BM_codec_decode(benchmark::State& state) {
    const codec_data& d = codec_input(state.range(0));
    const std::size_t chunk = chunk_of(state, d.text.size());
    std::vector<unsigned char> out(tepsal_decode_bound(d.text.size()) + tepsal_decode_bound(chunk));
    for (auto _ : state) {
        tepsal_state s;
        tepsal_decode_init(&s, 0);
        std::size_t len = 0, used = 0, written = 0;
        for (std::size_t at = 0; at < d.text.size(); at += chunk) {
            tepsal_decode(&s,
                          d.text.data() + at,
                          std::min(chunk, d.text.size() - at),
                          out.data() + len,
                          &used,
                          &written);
            len += written;
        }
        if (tepsal_decode_final(&s) != TEPSAL_OK || len != d.data.size())
            state.SkipWithError("did not decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.data.size()));
    state.SetLabel(kind_name(state.range(0)));
}

void BM_codec_decode_kernels(benchmark::State& state) {
    const codec_data& d = codec_input(state.range(0));
    const kernel_set k = best_kernels();
    std::vector<unsigned char> out(d.data.size() + 2 * kernel_slack);
    const auto* text = reinterpret_cast<const unsigned char*>(d.text.data());
    std::size_t decoded = 0;
    for (auto _ : state) {
        checksum_route route;
        std::uint32_t sum = 0;
        std::size_t pos = 0, lines = 1;
        for (decoded = 0; lines > 0; decoded += lines * line_bytes) {
            pos +=
                unpack_lines(k, text + pos, d.text.size() - pos, 256, out.data() + decoded, lines);
            sum = checksum_block(k, sum, out.data() + decoded, lines * line_bytes, route);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
    state.SetLabel(std::string(kind_name(state.range(0))) + " " + kernel_name(k) +
                   ", 256 lines at a time");
}

// Each conversion beside its floors, in the same run; one iteration is tens
// of milliseconds. On a shared machine, run them with repetitions and random
// interleaving: the fastest repetition ("min") is the least disturbed.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
void codec_case(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
}
BENCHMARK(BM_codec_memcpy)->Args({0, 0})->Args({1, 0})->Apply(codec_case);
BENCHMARK(BM_codec_encode_kernels)->Args({0, 0})->Args({1, 0})->Apply(codec_case);
BENCHMARK(BM_codec_encode)->ArgsProduct({{0, 1}, {64, 1024, 0}})->Apply(codec_case);
BENCHMARK(BM_codec_decode_kernels)->Args({0, 0})->Args({1, 0})->Apply(codec_case);
BENCHMARK(BM_codec_decode)->ArgsProduct({{0, 1}, {64, 1024, 0}})->Apply(codec_case);

} // namespace

BENCHMARK_MAIN();
