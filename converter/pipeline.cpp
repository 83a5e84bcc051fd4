#include "pipeline.hpp"

#include "codec.hpp"
#include "codec_flags.hpp"
#include "messages.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// How far the writer reserves ahead of what it has written: far enough that
// the file system allocates big runs at once, near enough that even a run
// killed outright (SIGKILL) leaves little reserved.
constexpr std::uint64_t reserve_ahead = 8 << 20;

bool ready(const ring& r, int stage) {
    if (stage == 0) return r.done[0] - r.done[r.stages - 1] < ring_slots;
    return r.done[stage] < r.done[stage - 1];
}

// Reads into the reader's next slot and hands it on; false once nothing
// more will come (end of input, a failure, or stopped).
bool read_slot(pipeline& p) {
    slot* const s = acquire(p.in_ring, read_stage);
    if (s == nullptr) return false;
    // One read, whatever it returns: a terminal or a pipe gives what has
    // come so far, and that is converted at once.
    int error = 0;
    const long got = read_some(p.in, s->data, p.in_ring.capacity, error);
    if (got < 0) {
        p.read_failed = true;
        p.read_error = error;
    } else {
        s->len = static_cast<std::size_t>(got);
        p.read_total += s->len;
    }
    s->last = got <= 0;
    complete(p.in_ring, read_stage);
    return got > 0;
}

void read_stage_main(pipeline& p) {
    // Woken: the converter has all it wants.
    while (wait_for_input(p.in.fd, p.reader_waker) && read_slot(p)) {
    }
}

void write_stage_main(pipeline& p, std::uint64_t end, bool may_reserve) {
    // Space is reserved in steps ahead of the writing, never past the end
    // the text is known to have, and only past the file's end.
    const std::uint64_t limit = p.reserve_limit == UINT64_MAX ? UINT64_MAX : end + p.reserve_limit;
    std::uint64_t reserved_end = end;
    bool reserving = may_reserve;
    if (may_reserve) take_stop_signals(p.out.fd);
    for (slot* s; (s = acquire(p.out_ring, p.write_stage)) != nullptr;) {
        if (reserving && end + s->len > reserved_end) {
            const std::uint64_t to = std::min(end + reserve_ahead, limit);
            if (to > reserved_end) {
                // Even one that failed may have reserved a part.
                p.reserved = true;
                reserving = reserve_space(p.out.fd, reserved_end, to - reserved_end);
            }
            reserved_end = to;
        }
        if (!write_all(p.out, s->data, s->len, p.write_error)) {
            p.write_failed = true;
            stop_all(p);
            return;
        }
        end += s->len;
        const bool last = s->last;
        complete(p.out_ring, p.write_stage);
        if (last) return;
    }
}

void sum_stage_main(pipeline& p) {
    std::uint32_t sum = 0;
    checksum_run run(codec_flags());
    note_stage_kernels(run.kernels);
    for (slot* s; (s = acquire(p.sum_ring, p.sum_stage)) != nullptr;) {
        if (s->sum_start_here) sum = s->sum_start;
        if (s->sum_here) sum = run.add(sum, s->data + s->sum_from, s->len - s->sum_from);
        p.stage_sum = sum;
        const bool last = s->last;
        complete(p.sum_ring, p.sum_stage);
        if (last) return;
    }
}

} // namespace

ring::ring(std::size_t size, int stage_count)
    : storage(make_io_buffer(ring_slots * whole_pages(size + kernel_slack))), capacity(size),
      stages(stage_count) {
    for (std::size_t i = 0; i < ring_slots; ++i)
        slots[i].data = storage.get() + i * whole_pages(size + kernel_slack);
}

slot* acquire(ring& r, int stage, bool wait) {
    std::unique_lock guard(r.lock);
    if (wait) r.changed[stage].wait(guard, [&] { return r.cancelled || ready(r, stage); });
    if (r.cancelled || !ready(r, stage)) return nullptr;
    slot* s = &r.slots[r.done[stage] % ring_slots];
    if (stage == 0) {
        const slot fresh{s->data};
        *s = fresh;
    }
    return s;
}

void complete(ring& r, int stage) {
    {
        const std::lock_guard guard(r.lock);
        ++r.done[stage];
    }
    // Only the next stage (for the last: the first) can be waiting for this;
    // so can wait_done(), on the same variable.
    r.changed[(stage + 1) % r.stages].notify_all();
}

void cancel(ring& r) {
    {
        const std::lock_guard guard(r.lock);
        r.cancelled = true;
    }
    for (auto& c : r.changed) c.notify_all();
}

bool wait_done(ring& r, int stage, std::size_t count) {
    std::unique_lock guard(r.lock);
    r.changed[(stage + 1) % r.stages].wait(guard,
                                           [&] { return r.cancelled || r.done[stage] >= count; });
    return !r.cancelled;
}

slot* next_input(pipeline& p, bool wait) {
    if (!p.read_inline) return acquire(p.in_ring, convert_in_stage, wait);
    // A read from a pipe or terminal may wait: the caller is told first.
    if (!wait && !p.in_regular) return nullptr;
    if (!p.read_ended) p.read_ended = !read_slot(p);
    return acquire(p.in_ring, convert_in_stage);
}

pipeline::pipeline(named_file input,
                   named_file output,
                   std::size_t in_capacity,
                   std::size_t out_capacity,
                   bool sum_input,
                   reading who)
    : in(input), out(output), in_ring(in_capacity, sum_input ? 3 : 2),
      out_ring(out_capacity, sum_input ? 2 : 3), sum_ring(sum_input ? in_ring : out_ring),
      sum_stage(sum_input ? 2 : 1), write_stage(sum_input ? 1 : 2) {
    std::uint64_t length = 0;
    in_regular = regular_file_length(in.fd, length);
    // With two cores or fewer, a thread of its own for reading only costs
    // switches between threads and the text's trip from one core's cache to
    // another's: the converter reads. It also reads when decoding from a
    // pipe: a reader thread would take each few pages as the stage before it
    // writes them, and the two would take turns on the pipe's lock all the
    // way, while between conversions the pipe fills and goes in large reads
    // (256 MiB: 0.23 s against 0.25 s, the pipeline floor 0.21 s; encoding,
    // which reads less for what it writes, gained nothing). And it reads if
    // a reader thread could not be woken from a wait for input, or where
    // handing buffers between threads costs more than it gains.
    const unsigned cpus = available_cpus();
    read_inline = who == reading::automatic
                      ? cpus <= 2 || (!sum_input && !in_regular) || !reader_thread_pays()
                      : who == reading::by_converter;
    read_inline = read_inline || !open_waker(reader_waker);
    // A converter that reads a pipe is the busiest stage; with cores to
    // spare, the checksum goes to its own stage from the start (256 MiB:
    // 0.172 s against 0.177 s, the pipeline floor 0.166 s).
    sum_apart = who == reading::automatic && !sum_input && !in_regular && cpus > 2;
    threads = converter_threads(in_regular);
    sum_apart = sum_apart || threads > 1;
}

void start_stages(pipeline& p) {
    raise_pipe_buffer(p.in.fd, pipe_buffer_bytes);
    raise_pipe_buffer(p.out.fd, pipe_buffer_bytes);
    std::uint64_t end = 0;
    // Space past the end of a file others write too would be given back
    // with what they wrote meanwhile: only an owned output gets any.
    p.may_reserve = p.out.owned && regular_output_end(p.out.fd, end);
    // Ctrl-C and its kin go to the writer, which alone reserves space and so
    // knows what to give back.
    if (p.may_reserve) hold_stop_signals();
    try {
        p.writer = std::thread(write_stage_main, std::ref(p), end, p.may_reserve);
        if (!p.read_inline) p.reader = std::thread(read_stage_main, std::ref(p));
    } catch (...) {
        stop_all(p);
        for (std::thread* t : {&p.writer, &p.summer, &p.reader})
            if (t->joinable()) t->join();
        if (p.reserved) (void)release_space(p.out.fd);
        if (p.may_reserve) restore_stop_signals();
        close_waker(p.reader_waker);
        throw;
    }
    // After the signals are held, so that the workers never take them.
    p.workers.start(p.threads);
}

void stop_reading(pipeline& p) {
    cancel(p.in_ring);
    wake(p.reader_waker);
    if (p.reader.joinable()) p.reader.join();
}

void stop_all(pipeline& p) {
    cancel(p.in_ring);
    cancel(p.out_ring);
    wake(p.reader_waker);
}

bool finish_stages(pipeline& p) {
    // The writer and the checksum stage end with the last slot, or once
    // stopped; the reader may still wait for input nobody wants.
    p.workers.stop();
    p.writer.join();
    if (p.summer.joinable()) p.summer.join();
    stop_reading(p);
    close_waker(p.reader_waker);
    // Whatever the end, nothing stays reserved past what was written; space
    // that cannot be given back is a failure of the output.
    if (p.reserved && !release_space(p.out.fd) && !p.write_failed) {
        p.write_failed = true;
        p.write_error = errno;
    }
    if (p.may_reserve) restore_stop_signals();

    if (p.read_failed) report(msg_cannot_read, p.in.name, std::strerror(p.read_error));
    if (p.write_failed) report_write_error(p.out, p.write_error);
    const bool closed = close_output(p.out, !p.write_failed);
    return closed && !p.read_failed && !p.write_failed;
}

namespace {

void hand_on(pipeline& p, ring& r, int stage) {
    complete(r, stage);
    if (&r == &p.sum_ring && !p.summer.joinable()) complete(r, p.sum_stage);
}

} // namespace

void hand_on_input(pipeline& p) {
    hand_on(p, p.in_ring, convert_in_stage);
}

void hand_on_output(pipeline& p) {
    hand_on(p, p.out_ring, convert_out_stage);
}

bool start_summing(pipeline& p, slot* next, std::uint32_t sum) {
    next->sum_start_here = true;
    next->sum_start = sum;
    try {
        p.summer = std::thread(sum_stage_main, std::ref(p));
    } catch (const std::system_error&) {
        next->sum_start_here = false;
        return false;
    }
    return true;
}

bool wait_summed(pipeline& p, std::size_t count) {
    return wait_done(p.sum_ring, p.sum_stage, count);
}

bool hand_chain_over(const pipeline& p, bool falls_back) {
    return p.sum_apart || falls_back;
}
