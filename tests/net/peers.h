#pragma once
// Two network threads, a host and a viewer, on one test relay, each with its own data
// directory and synthetic host services.
#include <atomic>
#include <memory>
#include <string>

#include "net/synthetic_host.h"
#include "tests/net/net_runner.h"
#include "tests/net/temp_home.h"
#include "tests/net/test_relay.h"

namespace tavro::testing {

// The system clock plus an offset the test can push forward, to pass long deadlines
// without waiting for them.
class OffsetClock final : public Clock {
  public:
    MonoTime mono() const override {
        return std::chrono::steady_clock::now() + std::chrono::nanoseconds(offset_.load());
    }
    WallTime wall() const override { return std::chrono::system_clock::now(); }
    void jump(std::chrono::nanoseconds d) { offset_ += d.count(); }

  private:
    std::atomic<std::int64_t> offset_{0};
};

// tavro-relay over TLS on 127.0.0.1, with test TLS material; null when it cannot start.
std::unique_ptr<TestRelay> make_test_relay();

struct Peer {
    TempHome home;
    SyntheticHost host_services;
    OffsetClock clock;
    std::unique_ptr<NetRunner> net;
    std::string id;
    // Set before start: the keep-alive period, and whether the thread reads `clock` (which
    // the test may push forward) or the system clock (then it sleeps until its deadlines).
    std::chrono::milliseconds ping = std::chrono::milliseconds(500);
    bool offset_clock = true;
    EventBound bound;  // how far its GUI may fall behind

    // Starts the thread and waits until it is online; false when it did not come online.
    bool start(TestRelay& relay);
    void stop() { net.reset(); }
    // Sets the one-time password and waits until the thread has taken it (a presence
    // round trip queued behind it), so a connect racing it cannot find no password.
    bool set_password(const std::string& text);
};

struct Peers {
    std::unique_ptr<TestRelay> relay = make_test_relay();
    Peer host, viewer;

    // Both online.
    bool start();
    // Viewer connects to the host with `password` and both sessions open; the sid.
    std::optional<std::uint32_t> open_password_session(const std::string& password = "123-456",
                                                       bool want_control = true);
};

}  // namespace tavro::testing
