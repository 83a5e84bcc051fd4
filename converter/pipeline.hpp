// The stages both conversions run in, each on a thread of its own:
//
//   reader --in ring--> converter --out ring--> writer
//
// and a checksum stage after the converter, on the ring that holds the bytes
// (the input when encoding, the output when decoding). Each ring is a fixed
// set of buffers that go round its stages in order and come back to its
// first one, so memory stays the same whatever the file's size, and reading,
// converting, summing and writing overlap.
//
// The converter (the calling thread) sums the bytes itself while the vector
// checksum does well, and passes the checksum stage on its behalf; once the
// vector path keeps falling back to the scalar kernel, the stage's thread is
// started and carries the chain on from the next buffer, so that the chain
// alone bounds the run. With two cores or fewer, and when decoding from a
// pipe, the converter also reads; decoding from a pipe with more cores, the
// stage sums from the start.
#pragma once

#include "io.hpp"
#include "platform.hpp"
#include "workers.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// Who reads: a thread of its own, or the converter itself, which is better
// with two cores or fewer and when decoding from a pipe; `automatic` chooses
// so.
enum class reading { automatic, own_thread, by_converter };

struct slot {
    unsigned char* data = nullptr;
    std::size_t len = 0;
    bool last = false; // nothing follows this one
    // For the checksum stage: whether it sums data[sum_from, len), and the
    // sum to start from when it takes the chain over with this slot.
    bool sum_here = false;
    std::size_t sum_from = 0;
    bool sum_start_here = false;
    std::uint32_t sum_start = 0;
};

inline constexpr std::size_t ring_slots = 4;
inline constexpr int max_stages = 3;

struct ring {
    ring(std::size_t capacity, int stages);
    io_buffer storage;
    slot slots[ring_slots];
    std::size_t capacity; // bytes each slot holds
    int stages;
    std::mutex lock;
    // One per stage, so that finishing a slot wakes only the stage it
    // concerns: the next one, or for the last stage the first.
    std::condition_variable changed[max_stages];
    std::size_t done[max_stages] = {}; // slots each stage has finished
    bool cancelled = false;            // nobody waits any more
};

// The next slot for `stage`, waiting until the stage before it (for the
// first stage: the last one) has finished with it; nullptr once cancelled.
// `wait` false: nullptr at once if it is not ready yet.
slot* acquire(ring& r, int stage, bool wait = true);
// Hands the stage's slot on to the next stage.
void complete(ring& r, int stage);
void cancel(ring& r);
// Waits until `stage` has finished `count` slots; false once cancelled.
bool wait_done(ring& r, int stage, std::size_t count);

// Stages of the rings. The checksum stage follows the converter on the ring
// that holds the bytes: the input's third stage when encoding, the output's
// second when decoding (the writer then comes third).
inline constexpr int read_stage = 0, convert_in_stage = 1;
inline constexpr int convert_out_stage = 0;

struct pipeline {
    pipeline(named_file in,
             named_file out,
             std::size_t in_capacity,
             std::size_t out_capacity,
             bool sum_input,
             reading who);
    named_file in, out;
    ring in_ring, out_ring;
    ring& sum_ring; // the ring the checksum stage works on
    int sum_stage, write_stage;
    waker reader_waker;

    // The converter reads itself instead of a reader thread.
    bool read_inline = false;
    bool read_ended = false; // the converter's reading has met the end
    bool in_regular = false; // reads from the input never wait
    // The checksum stage sums from the start, whatever the vector path does.
    bool sum_apart = false;
    // Reader: how much it read; a read failure and its errno.
    std::uint64_t read_total = 0;
    bool read_failed = false;
    int read_error = 0;
    // Writer: a write failure and its errno; whether it reserved space.
    bool write_failed = false;
    int write_error = 0;
    bool reserved = false;
    // The output is a regular file tepsal owns (named_file::owned): the
    // writer may reserve space in it, and takes the ending signals.
    bool may_reserve = false;
    // The writer reserves at most up to here (the text's known length).
    std::uint64_t reserve_limit = UINT64_MAX;
    // Checksum stage: the sum after the last slot it was given.
    std::uint32_t stage_sum = 0;
    // Threads that share packing or unpacking (converter_threads(); 1: the
    // converter alone). With more than one the checksum stage sums from the
    // start, since the codec then no longer sees every byte.
    unsigned threads = 1;
    worker_pool workers;

    std::thread reader, writer, summer;
};

// The converter's next slot of input; with `wait` false, nullptr at once
// if none is ready yet. Where the converter reads itself, this reads.
slot* next_input(pipeline& p, bool wait = true);

// Starts the reader and writer threads, and the workers. If the reader or
// writer cannot be started, those already running are stopped and the error
// is passed on.
void start_stages(pipeline& p);

// Tells the reader to stop, wherever it waits, and waits for it.
void stop_reading(pipeline& p);
// Stops every stage (a stage failed, or the converter gave up).
void stop_all(pipeline& p);

// Once the converter has published its last slot (or stopped everything):
// waits for the stages, gives back any space reserved past the output's end,
// reports a read or write failure, closes the output. True if all was read
// and written and the output closed cleanly.
bool finish_stages(pipeline& p);

// The converter hands its slot on. Until the checksum stage runs, the
// converter passes it for that stage as well.
void hand_on_input(pipeline& p);
void hand_on_output(pipeline& p);

// Whether the converter should hand the checksum over to its stage: the
// codec's checksum runs on the scalar kernel (`falls_back`: the vector path
// keeps failing, or there is none), or the pipeline sums apart.
bool hand_chain_over(const pipeline& p, bool falls_back);

// Starts the checksum stage, which carries the chain on from `sum` with
// `next`, the converter's next slot on the ring it sums. False if no thread
// could be had: the converter then goes on summing.
bool start_summing(pipeline& p, slot* next, std::uint32_t sum);

// Waits until the checksum stage has summed `count` slots (the encoder's
// last, before the tail); false once stopped. Then `stage_sum` holds the sum.
bool wait_summed(pipeline& p, std::size_t count);

// Size of the pipe buffers tepsal asks for where its input or output is a pipe.
inline constexpr std::size_t pipe_buffer_bytes = 1 << 20;
