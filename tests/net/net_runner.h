#pragma once
// One network thread under test: its channels, its events as they come, and a stop that
// always joins it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "net/net_client.h"

namespace tavro::testing {

using namespace std::chrono_literals;

class NetRunner {
  public:
    // `cfg` has everything but the channels, which the runner makes.
    explicit NetRunner(NetConfig cfg);
    ~NetRunner();
    NetRunner(const NetRunner&) = delete;
    NetRunner& operator=(const NetRunner&) = delete;

    void send(NetCmd c) { (void)commands_.send(std::move(c)); }
    // Stops the thread (Shutdown, then join); `before_join` runs in between (e.g. to
    // unblock a connection attempt).
    void stop(const std::function<void()>& before_join = {});

    // Waits for the first not yet taken event of type E matching `pred`; earlier events of
    // other kinds stay in the backlog for later calls. Events are drained all the time, as
    // the GUI does; FrameReady events are released as they arrive (see on_frame).
    template <class E>
    std::optional<E> wait(std::function<bool(const E&)> pred = {},
                          std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lk(mu_);
        std::optional<E> out;
        cv_.wait_for(lk, timeout, [&] {
            for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
                if (auto* e = std::get_if<E>(&*it); e && (!pred || pred(*e))) {
                    out.emplace(std::move(*e));
                    backlog_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return out;
    }
    // Every event kind seen so far, by tag, including taken ones.
    std::vector<std::size_t> tags() const;
    std::size_t count(std::size_t tag) const;
    void settle(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

    struct FrameSeen {
        std::uint32_t sid, seq, width, height;
        std::size_t tiles;
        std::uint64_t area;  // pixels covered by the tiles
    };
    std::vector<FrameSeen> frames() const;
    // When set, FrameReady events go here (on the runner's thread) instead of being released.
    void on_frame(std::function<void(ev::FrameReady&&)> f);

    // While held, events stay in the channel, as behind a GUI that has fallen behind.
    void hold_events(bool on);
    // What waits in the event channel, not yet taken.
    Backlog event_backlog() const { return events_.backlog(); }
    // Commands sent and not yet taken by the thread.
    Backlog command_backlog() const { return commands_.backlog(); }

  private:
    void pump();

    Sender<NetCmd> commands_;
    Receiver<NetEvent> events_;
    std::mutex hold_mu_;
    std::condition_variable hold_cv_;
    bool held_ = false, stopping_ = false;
    std::optional<std::thread> thread_, pump_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<NetEvent> backlog_;
    std::vector<std::size_t> tags_;
    std::vector<FrameSeen> frames_;
    std::function<void(ev::FrameReady&&)> on_frame_;
};

inline bool online(const ev::Relay& r) {
    return r.status.state == RelayState::Online;
}
inline bool offline(const ev::Relay& r) {
    return r.status.state == RelayState::Offline;
}

}  // namespace tavro::testing
