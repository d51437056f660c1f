#pragma once
// Worker threads that live as long as their owner and run one batch at a time: the caller
// hands over a body, each worker runs it with its own index, and the call returns once
// every one has finished. Keeps thread starts out of work that repeats every frame.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro {

class WorkerPool {
  public:
    // Up to `threads` workers in all: the calling thread is worker 0, the others are
    // threads named `name`. A thread the system refuses leaves the pool smaller.
    WorkerPool(std::size_t threads, const char* name);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Workers a batch can use, the caller included (at least 1).
    std::size_t size() const { return threads_.size() + 1; }

    // Runs body(w) for every w below min(workers, size()), body(0) on this thread, and
    // returns when all have returned. False when a body ended by an exception (the others
    // still run to their end). One batch at a time, from one thread.
    bool run(std::size_t workers, const std::function<void(std::size_t)>& body);

  private:
    void loop(std::size_t index);

    std::mutex mu_;
    std::condition_variable start_cv_;
    std::condition_variable done_cv_;
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t active_ = 0;   // workers of the current batch, the caller included
    std::size_t pending_ = 0;  // helper threads of the batch still running
    std::uint64_t batch_ = 0;
    bool failed_ = false;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tavro
