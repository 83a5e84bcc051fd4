/*
 * Shares out the task indices of a run one at a time to whichever thread is free. run() publishes
 * the task and its counters under lock_, raises run_id_ and wakes the threads; they and the caller
 * then draw from next_ until it reaches count_.
 */
#include "workers.hpp"

#include <system_error>

void worker_pool::start(unsigned threads) {
    for (unsigned i = 1; i < threads; ++i) {
        try {
            threads_.emplace_back(&worker_pool::work, this);
        } catch (const std::system_error&) {
            break;
        }
    }
}

void worker_pool::stop() {
    {
        // Without the lock, a thread between its check and its wait would miss the wake-up, and
        // join() would hang.
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
    stopping_ = false;
}

void worker_pool::take_tasks(std::unique_lock<std::mutex>& guard) {
    while (next_ < count_) {
        const std::size_t i = next_++;
        guard.unlock();
        (*task_)(i);
        guard.lock();
        if (++done_ == count_) finished_.notify_all();
    }
}

void worker_pool::work() {
    std::unique_lock guard(lock_);
    unsigned long seen = run_id_;
    for (;;) {
        wake_.wait(guard, [&] { return stopping_ || run_id_ != seen; });
        if (stopping_) return;
        seen = run_id_;
        take_tasks(guard);
    }
}

void worker_pool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0) return;
    if (threads_.empty() || count == 1) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    std::unique_lock guard(lock_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    done_ = 0;
    ++run_id_;
    guard.unlock();
    wake_.notify_all();
    guard.lock();
    take_tasks(guard);
    // A thread still inside a task holds the task's reference: wait for all.
    finished_.wait(guard, [&] { return done_ == count_; });
    task_ = nullptr;
    // With count_ at 0, a thread that wakes only now finds no index left and leaves the null task_
    // alone.
    count_ = 0;
}
