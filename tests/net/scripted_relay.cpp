/*
 * Stands in for the relay with in-memory queues: each connection attempt is recorded with its
 * clock time and, unless refused, gets a link whose sends and reads go to a ScriptedConn shared
 * with the test. The network thread works through the link while the test pushes replies and
 * inspects what was sent, both under the connection's mutex. Counting clock reads and link reads
 * lets the test wait for the thread's progress before it moves the clock.
 */
#include "tests/net/scripted_relay.h"

#include <thread>

namespace tavro::testing {

namespace {

class ScriptedLink final : public net::WsLink {
  public:
    explicit ScriptedLink(std::shared_ptr<ScriptedConn> c) : c_(std::move(c)) {}
    Status send(net::WsMessage m) override { return c_->on_send(std::move(m)); }
    net::RecvOutcome recv() override { return c_->on_recv(wait_); }
    // The requested timeout is ignored, so the loop soon returns to look at the moved clock.
    void set_read_timeout(std::chrono::milliseconds) override {
        wait_ = std::chrono::milliseconds(1);
    }
    bool is_tls() const override { return false; }

  private:
    std::shared_ptr<ScriptedConn> c_;
    std::chrono::milliseconds wait_{1};  // real waits stay short: the test moves the clock
};

}  // namespace

bool SharedClock::wait_reads(std::uint64_t count, std::chrono::milliseconds wait) const {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (reads() < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void ScriptedConn::push(net::WsMessage m) {
    std::lock_guard lk(mu_);
    to_client_.push_back(std::move(m));
    cv_.notify_all();
}

void ScriptedConn::close() {
    // Messages already queued stay readable; see on_recv.
    std::lock_guard lk(mu_);
    closed_ = true;
    cv_.notify_all();
}

std::optional<net::WsMessage> ScriptedConn::sent(std::size_t n, std::chrono::milliseconds wait) {
    std::unique_lock lk(mu_);
    if (!cv_.wait_for(lk, wait, [&] { return from_client_.size() > n; })) return std::nullopt;
    // A copy: the record keeps its entry, so an index always names the same message.
    return from_client_[n];
}

std::size_t ScriptedConn::sent_count() {
    std::lock_guard lk(mu_);
    return from_client_.size();
}

std::vector<net::WsMessage> ScriptedConn::sent_all() {
    std::lock_guard lk(mu_);
    return from_client_;
}

Status ScriptedConn::on_send(net::WsMessage m) {
    std::lock_guard lk(mu_);
    if (closed_) return err("write: broken pipe");
    from_client_.push_back(std::move(m));
    cv_.notify_all();
    return {};
}

bool ScriptedConn::wait_handled(std::chrono::milliseconds wait) {
    std::unique_lock lk(mu_);
    // A message taken in read 7 counts as handled once read 8 begins.
    return cv_.wait_for(lk, wait,
                        [&] { return to_client_.empty() && recv_calls_ > last_take_call_; });
}

bool ScriptedConn::wait_passes(std::size_t n, std::chrono::milliseconds wait) {
    std::unique_lock lk(mu_);
    const std::size_t target = recv_calls_ + n;
    // A closed connection may never be read again, so it ends the wait early and also returns
    // true.
    return cv_.wait_for(lk, wait, [&] { return recv_calls_ >= target || closed_; });
}

net::RecvOutcome ScriptedConn::on_recv(std::chrono::milliseconds wait) {
    std::unique_lock lk(mu_);
    ++recv_calls_;
    cv_.notify_all();
    cv_.wait_for(lk, wait, [&] { return !to_client_.empty() || closed_; });
    // Tested before closed_, so messages pushed before a close are still delivered.
    if (!to_client_.empty()) {
        net::WsMessage m = std::move(to_client_.front());
        to_client_.pop_front();
        last_take_call_ = recv_calls_;
        return net::RecvMessage{std::move(m)};
    }
    if (closed_) return net::RecvFailed{"closed"};
    return net::RecvNothing{};
}

RelayConnector ScriptedRelay::connector(const Clock& clock) {
    return [this, &clock](const std::string&) -> Result<std::unique_ptr<net::WsLink>> {
        std::shared_ptr<ScriptedConn> conn;
        if (!refuse) {
            conn = std::make_shared<ScriptedConn>();
            // Runs before the attempt is recorded and without the lock, so the scripted reply is
            // queued before the test can obtain this connection.
            if (on_connect) on_connect(*conn);
        }
        {
            // Both lists grow under one lock, refused attempts included, so an index means the
            // same attempt in each.
            std::lock_guard lk(mu_);
            conns_.push_back(conn);
            times_.push_back(clock.mono());
            cv_.notify_all();
        }
        if (!conn) return err("connect: refused");
        return std::unique_ptr<net::WsLink>(std::make_unique<ScriptedLink>(conn));
    };
}

std::shared_ptr<ScriptedConn> ScriptedRelay::conn(std::size_t k, std::chrono::milliseconds wait) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, wait, [&] { return conns_.size() > k; });
    // Null means either a timeout or a refused attempt.
    return conns_.size() > k ? conns_[k] : nullptr;
}

std::size_t ScriptedRelay::attempts() {
    std::lock_guard lk(mu_);
    return conns_.size();
}

std::vector<MonoTime> ScriptedRelay::attempt_times() {
    std::lock_guard lk(mu_);
    return times_;
}

}  // namespace tavro::testing
