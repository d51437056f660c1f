#pragma once
// One network thread under test: its channels, its events as they come, and a stop that
// always joins it.
#include <chrono>
#include <deque>
#include <functional>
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
    // other kinds stay in the backlog for later calls. FrameReady events are released as
    // they arrive (counted in frames()).
    template <class E>
    std::optional<E> wait(std::function<bool(const E&)> pred = {},
                          std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
                if (auto* e = std::get_if<E>(&*it); e && (!pred || pred(*e))) {
                    E out = std::move(*e);
                    backlog_.erase(it);
                    return out;
                }
            }
            if (!pull_until(deadline)) return std::nullopt;
        }
    }
    // Every event kind seen so far, by tag, including taken ones.
    const std::vector<std::size_t>& tags() const { return tags_; }
    std::size_t count(std::size_t tag) const;
    // Drains what is pending for `d` (real time).
    void settle(std::chrono::milliseconds d);

    struct FrameSeen {
        std::uint32_t sid, seq, width, height;
        std::size_t tiles;
    };
    const std::vector<FrameSeen>& frames() const { return frames_; }
    // When set, FrameReady events go here instead of being released.
    std::function<void(ev::FrameReady&&)> on_frame;

  private:
    bool pull_until(std::chrono::steady_clock::time_point deadline);

    Sender<NetCmd> commands_;
    Receiver<NetEvent> events_;
    std::optional<std::thread> thread_;
    std::deque<NetEvent> backlog_;
    std::vector<std::size_t> tags_;
    std::vector<FrameSeen> frames_;
};

inline bool online(const ev::Relay& r) { return r.status.state == RelayState::Online; }
inline bool offline(const ev::Relay& r) { return r.status.state == RelayState::Offline; }

}  // namespace tavro::testing
