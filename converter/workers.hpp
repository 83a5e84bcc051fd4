// A fixed set of threads that share the converter's work on one buffer:
// packing or unpacking runs of whole lines, summing chunks from predicted
// starts. The converter's own thread works beside them, so a pool of one
// thread has no thread of its own and runs everything in the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class worker_pool {
  public:
    worker_pool() = default;
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;
    ~worker_pool() { stop(); }

    // Starts up to `threads` - 1 threads (the caller is the last). Fewer if
    // the system refuses some: the work is the same, shared by fewer.
    void start(unsigned threads);
    // Ends and joins the threads; the pool then runs everything in the caller.
    void stop();
    // The threads that share each run, the caller's included.
    unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Runs task(0) .. task(count - 1), each once, on the threads and the
    // caller, and returns once all have finished. Tasks must not throw.
    void run(std::size_t count, const std::function<void(std::size_t)>& task);

  private:
    void work();
    // Takes tasks of the current run until none is left.
    void take_tasks(std::unique_lock<std::mutex>& guard);

    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_, finished_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t count_ = 0, next_ = 0, done_ = 0;
    unsigned long run_id_ = 0;
    bool stopping_ = false;
};
