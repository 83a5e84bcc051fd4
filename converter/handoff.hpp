// Buffers passed between the two threads of a conversion, in order: one
// thread fills them, the other drains them, so reading, the checksum and
// writing overlap. Single producer, single consumer.
#pragma once

#include "io.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

struct block {
    unsigned char* data;
    std::size_t len = 0;
    bool last = false; // nothing follows this one
};

inline constexpr std::size_t handoff_depth = 3;

struct handoff {
    explicit handoff(std::size_t capacity);
    io_buffer storage;
    block blocks[handoff_depth];
    std::size_t capacity;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t published = 0; // blocks handed to the consumer so far
    std::size_t released = 0;  // blocks the consumer has given back
    bool cancelled = false;    // either side gave up: nobody waits any more
};

// The writing side of a conversion, run in its own thread: writes every block
// it is handed to `out` until the last one. On a write failure it records the
// error and cancels, so the producer stops; the caller reports it.
struct write_result {
    bool failed = false;
    int error = 0;
};
void write_blocks(handoff& h, named_file out, write_result& result);

// Once the writer has finished: reports its failure, if any, and closes the
// output. True when every block was written and the output closed cleanly.
bool finish_writing(named_file out, const write_result& written);

// Producer: the next block to fill, or nullptr once cancelled.
block* next_empty(handoff& h);
void publish(handoff& h);
// Consumer: the next filled block, or nullptr once cancelled.
block* next_full(handoff& h);
void release(handoff& h);
void cancel(handoff& h);
