/*
 * Runs batches on sleeping helper threads that wake when the batch counter differs from the last
 * one they saw. run() publishes the batch under the mutex, does share 0 itself and waits for
 * `pending_` to reach zero. Only a pointer to the body is shared, so that wait also keeps it valid
 * for the helpers.
 */
#include "common/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace tavro {

WorkerPool::WorkerPool(std::size_t threads, const char* name) {
    const std::string thread_name(name ? name : "");
    // Starts at 1 because index 0 is the caller: 4 threads means three helpers.
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            threads_.emplace_back([this, i, thread_name] {
                if (!thread_name.empty()) pthread_setname_np(pthread_self(), thread_name.c_str());
                loop(i);
            });
        } catch (const std::system_error&) {
            break;  // fewer workers; every batch still completes
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lk(mu_);
        quit_ = true;
    }
    start_cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::loop(std::size_t index) {
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(std::size_t)>* body = nullptr;
        {
            std::unique_lock lk(mu_);
            start_cv_.wait(lk, [&] { return quit_ || batch_ != seen; });
            if (quit_) return;
            seen = batch_;
            // A helper outside this batch was not counted in `pending_`, so it must not count
            // down.
            if (index >= active_) continue;
            body = body_;
        }
        bool threw = false;
        try {
            (*body)(index);
        } catch (...) {
            threw = true;
        }
        bool last = false;
        {
            std::lock_guard lk(mu_);
            // The countdown follows a throw as well; without it run() would wait forever.
            if (threw) failed_ = true;
            last = --pending_ == 0;
        }
        if (last) done_cv_.notify_one();
    }
}

bool WorkerPool::run(std::size_t workers, const std::function<void(std::size_t)>& body) {
    const std::size_t n = std::clamp<std::size_t>(workers, 1, size());
    {
        std::lock_guard lk(mu_);
        body_ = &body;
        active_ = n;
        // With size() 4 and 2 workers, `pending_` is 1: helper 1 works, helpers 2 and 3 skip.
        pending_ = n - 1;
        failed_ = false;
        ++batch_;
    }
    if (n > 1) start_cv_.notify_all();
    bool ok = true;
    try {
        body(0);
    } catch (...) {
        ok = false;
    }
    std::unique_lock lk(mu_);
    done_cv_.wait(lk, [&] { return pending_ == 0; });
    body_ = nullptr;
    return ok && !failed_;
}

}  // namespace tavro
