#pragma once
// Scoped worker threads of one job (bands of a picture, rows of a resample): the first
// exception one of them throws is kept and thrown again on the thread that joins them,
// where that thread's own handling meets it, instead of ending the program from a worker.
#include <exception>
#include <mutex>
#include <utility>

namespace tavro {

class WorkerErrors {
  public:
    // Runs one worker's share; an exception is kept, not thrown.
    template <class Body>
    void run(Body&& body) noexcept {
        try {
            body();
        } catch (...) {
            std::lock_guard lk(mu_);
            if (!first_) first_ = std::current_exception();
        }
    }
    // After every worker has been joined: throws the first exception kept, if any.
    void rethrow() {
        std::lock_guard lk(mu_);
        if (first_) std::rethrow_exception(std::exchange(first_, nullptr));
    }

  private:
    std::mutex mu_;
    std::exception_ptr first_;
};

}  // namespace tavro
