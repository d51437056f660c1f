/*
 * Keeps a process-wide, mutex-guarded list pairing stop flags with the wake objects of live
 * StopWakes, so that setting a flag can also notify whoever sleeps under it.
 */
#include "net/host/stop.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace tavro::host {

namespace {

struct Sleepers {
    std::mutex mu;
    std::vector<std::pair<const std::atomic<bool>*, const WakeFd*>> list;
};

Sleepers& sleepers() {
    static Sleepers s;
    return s;
}

}  // namespace

void request_stop(std::atomic<bool>& flag) {
    // Set before the list is scanned: a StopWake registered too late to be notified finds the flag
    // already true.
    flag.store(true);
    Sleepers& s = sleepers();
    std::lock_guard lk(s.mu);
    for (const auto& [f, wake] : s.list)
        if (f == &flag) wake->notify();
}

StopWake::StopWake(const std::atomic<bool>& flag) : flag_(&flag) {
    Sleepers& s = sleepers();
    std::lock_guard lk(s.mu);
    s.list.emplace_back(flag_, &wake_);
}

StopWake::~StopWake() {
    Sleepers& s = sleepers();
    std::lock_guard lk(s.mu);
    // Matched by wake object, as several StopWakes may share a flag. The lock also keeps wake_
    // alive through a notify in progress.
    std::erase_if(s.list, [&](const auto& e) { return e.second == &wake_; });
}

}  // namespace tavro::host
