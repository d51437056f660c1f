/*
 * Keeps one process-wide list of closures that is filled piece by piece and emptied in a single
 * run.
 */
#include "core/exit_work.h"

#include <mutex>
#include <utility>
#include <vector>

namespace tavro {

namespace {

std::mutex& exit_mu() {
    static std::mutex mu;
    return mu;
}

std::vector<std::function<void()>>& pieces() {
    static std::vector<std::function<void()>> v;
    return v;
}

}  // namespace

void add_exit_work(std::function<void()> work) {
    std::lock_guard lk(exit_mu());
    pieces().push_back(std::move(work));
}

void run_exit_work() {
    std::vector<std::function<void()>> todo;
    {
        std::lock_guard lk(exit_mu());
        // Swapped out so the pieces run without the lock; one that calls add_exit_work() would
        // otherwise deadlock.
        todo.swap(pieces());
    }
    for (auto it = todo.rbegin(); it != todo.rend(); ++it) (*it)();
}

}  // namespace tavro
