#pragma once
// Test support for the host loops: a clock that moves only when the loop waits, and a
// sink that records what the loops emit.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/host/clock.h"
#include "net/host/sink.h"

namespace tavro::test {

using host::AckStamp;
using host::Instant;
using host::Nanos;

class ManualClock final : public host::HostClock {
  public:
    Instant now() override { return t_; }
    void sleep_for(Nanos d) override { step(d); }
    std::optional<AckStamp> recv_until(Receiver<AckStamp>& rx, Instant deadline,
                                       RecvStatus* status) override {
        RecvStatus st = RecvStatus::Empty;
        auto v = rx.try_recv(&st);
        if (v || st == RecvStatus::Disconnected) {
            if (status) *status = v ? RecvStatus::Ok : st;
            return v;
        }
        if (deadline > t_) step(deadline - t_);
        if (status) *status = RecvStatus::Timeout;
        return std::nullopt;
    }
    void step(Nanos d) {
        t_ += d;
        if (on_time) on_time(t_);
    }
    Instant start() const { return Instant{} + std::chrono::hours(1); }
    // Called whenever time moves, e.g. to stop the loop at a virtual deadline.
    std::function<void(Instant)> on_time;

  private:
    Instant t_ = Instant{} + std::chrono::hours(1);
};

struct Recorded {
    std::mutex mu;
    std::vector<proto::peer::Frame> frames;
    std::vector<Instant> frame_times;
    std::vector<proto::peer::CursorShape> shapes;
    std::vector<proto::peer::CursorPos> positions;
    int failed = 0;
};

// Forwards to a shared record; `on_frame` may ack, stop or refuse (return false).
class RecordSink final : public host::HostSink {
  public:
    explicit RecordSink(std::shared_ptr<Recorded> r) : r_(std::move(r)) {}
    bool frame(proto::peer::Frame part) override {
        if (on_frame && !on_frame(part)) return false;
        std::lock_guard lk(r_->mu);
        r_->frames.push_back(std::move(part));
        return true;
    }
    bool cursor_shape(proto::peer::CursorShape s) override {
        std::lock_guard lk(r_->mu);
        r_->shapes.push_back(std::move(s));
        return open;
    }
    bool cursor_pos(proto::peer::CursorPos p) override {
        std::lock_guard lk(r_->mu);
        r_->positions.push_back(p);
        return open;
    }
    void capture_failed() override {
        std::lock_guard lk(r_->mu);
        ++r_->failed;
    }
    std::function<bool(const proto::peer::Frame&)> on_frame;
    bool open = true;

  private:
    std::shared_ptr<Recorded> r_;
};

}  // namespace tavro::test
