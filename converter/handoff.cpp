/*
 * Passes a ring of blocks between a producer and a consumer by two counters that only grow,
 * guarded by one mutex. The producer calls next_empty, fills the block and calls publish; the
 * consumer calls next_full, drains it and calls release. Blocks are filled and drained outside the
 * lock, because each belongs to one side at a time. A cancel from either side wakes both.
 */
#include "handoff.hpp"

#include "kernels.hpp"

handoff::handoff(std::size_t size)
    : storage(make_io_buffer(handoff_depth * whole_pages(size + kernel_slack))), capacity(size) {
    for (std::size_t i = 0; i < handoff_depth; ++i)
        blocks[i].data = storage.get() + i * whole_pages(size + kernel_slack);
}

block* next_empty(handoff& h) {
    std::unique_lock guard(h.lock);
    // The difference is the number of blocks in flight: with 5 published and 2 released all three
    // are taken, and after one more release the producer gets block 5 % 3 = 2.
    h.changed.wait(guard, [&] { return h.cancelled || h.published - h.released < handoff_depth; });
    if (h.cancelled) return nullptr;
    block* b = &h.blocks[h.published % handoff_depth];
    b->len = 0;
    b->last = false;
    return b;
}

void publish(handoff& h) {
    {
        const std::lock_guard guard(h.lock);
        ++h.published;
    }
    h.changed.notify_all();
}

block* next_full(handoff& h) {
    std::unique_lock guard(h.lock);
    h.changed.wait(guard, [&] { return h.cancelled || h.published > h.released; });
    if (h.cancelled) return nullptr;
    return &h.blocks[h.released % handoff_depth];
}

void release(handoff& h) {
    {
        const std::lock_guard guard(h.lock);
        ++h.released;
    }
    h.changed.notify_all();
}

void cancel(handoff& h) {
    {
        const std::lock_guard guard(h.lock);
        h.cancelled = true;
    }
    h.changed.notify_all();
}

void write_blocks(handoff& h, named_file out, write_result& result) {
    for (block* b; (b = next_full(h)) != nullptr;) {
        if (!write_all(out, b->data, b->len, result.error)) {
            result.failed = true;
            cancel(h);
            return;
        }
        // Read before the release, after which the producer may take this block again and reset
        // the flag.
        const bool last = b->last;
        release(h);
        if (last) return;
    }
}

bool finish_writing(named_file out, const write_result& written) {
    if (written.failed) report_write_error(out, written.error);
    // The output is closed even after a failed write, but then a second error is not reported.
    const bool closed = close_output(out, !written.failed);
    return closed && !written.failed;
}
