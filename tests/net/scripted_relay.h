#pragma once
// A relay whose every reply the test writes itself, for the rules of the relay link and
// the loop (hello replies, backoff, keep-alive) under a clock the test moves by hand.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/clock.h"
#include "net/link_transport.h"

namespace tavro::testing {

// A manual clock that the test thread moves while the network thread reads it.
class SharedClock final : public Clock {
  public:
    MonoTime mono() const override {
        ++reads_;
        return peek();
    }
    // How often the clock has been read; lets a test wait until a step has been seen.
    std::uint64_t reads() const { return reads_.load(); }
    // Waits (real time) until the clock has been read `count` times in all. A read counted
    // after a move has been made sees the moved time.
    bool wait_reads(std::uint64_t count,
                    std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
    // The time, without counting as a read.
    MonoTime peek() const { return MonoTime{} + std::chrono::nanoseconds(ns_.load()); }
    WallTime wall() const override { return WallTime{} + std::chrono::hours(24 * 365 * 50); }
    void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }
    std::chrono::nanoseconds since_start() const {
        return std::chrono::nanoseconds(ns_.load()) - std::chrono::hours(1);
    }

  private:
    std::atomic<std::int64_t> ns_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
    mutable std::atomic<std::uint64_t> reads_{0};
};

// The server end of one connection.
class ScriptedConn {
  public:
    void push(net::WsMessage m);  // relay -> client
    void close();                 // the connection ends: client reads "closed"
    // Waits (real time) for the client's n-th message (0-based).
    std::optional<net::WsMessage> sent(std::size_t n,
                                       std::chrono::milliseconds wait = std::chrono::seconds(5));
    std::size_t sent_count();
    std::vector<net::WsMessage> sent_all();
    // Waits (real time) until the client has taken every pushed message and come back for
    // the next one, so it has finished handling them.
    bool wait_handled(std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Waits (real time) for `n` more reads by the client. Two reads after a command was sent
    // mean a whole loop pass, command drain included, has run since.
    bool wait_passes(std::size_t n, std::chrono::milliseconds wait = std::chrono::seconds(2));

    // Used by the link.
    Status on_send(net::WsMessage m);
    net::RecvOutcome on_recv(std::chrono::milliseconds wait);

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<net::WsMessage> to_client_;
    std::vector<net::WsMessage> from_client_;
    bool closed_ = false;
    std::size_t recv_calls_ = 0;
    std::size_t last_take_call_ = 0;
};

class ScriptedRelay {
  public:
    // What every new connection gets first; the default answers nothing.
    std::function<void(ScriptedConn&)> on_connect;
    std::atomic<bool> refuse{false};  // connect fails with "connect: refused"

    RelayConnector connector(const Clock& clock);
    // The k-th connection attempt (0-based), waiting for it in real time.
    std::shared_ptr<ScriptedConn> conn(std::size_t k,
                                       std::chrono::milliseconds wait = std::chrono::seconds(5));
    std::size_t attempts();
    std::vector<MonoTime> attempt_times();

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<ScriptedConn>> conns_;  // null for refused attempts
    std::vector<MonoTime> times_;
};

}  // namespace tavro::testing
