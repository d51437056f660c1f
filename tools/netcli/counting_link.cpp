/*
 * Wraps each link the inner connector opens in one that forwards the calls and updates shared
 * counters as messages pass. All links made by one connector add to the same statistics, so the
 * totals run on across reconnects. Sending a ping starts a clock that the next pong stops.
 */
#include "tools/netcli/counting_link.h"

#include <chrono>
#include <optional>

namespace tavro::netcli {

namespace {

// Control messages count as 0, so pings and pongs stay out of the message and byte totals; so do
// empty text and binary messages.
std::size_t payload_size(const net::WsMessage& m) {
    if (auto* t = std::get_if<net::WsText>(&m)) return t->text.size();
    if (auto* b = std::get_if<net::WsBinary>(&m)) return b->data.size();
    return 0;
}

class CountingLink final : public net::WsLink {
  public:
    CountingLink(std::unique_ptr<net::WsLink> inner, std::shared_ptr<LinkStats> stats)
        : inner_(std::move(inner)), stats_(std::move(stats)) {}
    Status send(net::WsMessage m) override {
        // Kind and size are read first because the message is moved into the inner link.
        const bool ping = std::holds_alternative<net::WsPing>(m);
        const std::size_t n = payload_size(m);
        Status st = inner_->send(std::move(m));
        // One start time is kept: a second ping before the pong replaces it.
        if (st && ping) ping_at_ = std::chrono::steady_clock::now();
        if (st && n) {
            ++stats_->sent_messages;
            stats_->sent_bytes += n;
        }
        return st;
    }
    net::RecvOutcome recv() override { return count(inner_->recv()); }
    net::RecvOutcome recv_until(std::chrono::steady_clock::time_point deadline) override {
        return count(inner_->recv_until(deadline));
    }
    std::function<void()> waker() override { return inner_->waker(); }
    void set_read_timeout(std::chrono::milliseconds w) override { inner_->set_read_timeout(w); }
    bool is_tls() const override { return inner_->is_tls(); }

  private:
    net::RecvOutcome count(net::RecvOutcome got) {
        if (auto* m = std::get_if<net::RecvMessage>(&got)) {
            // A pong with no ping outstanding is not counted; the reset below keeps a second pong
            // from being measured against the same ping.
            if (std::holds_alternative<net::WsPong>(m->message) && ping_at_) {
                ++stats_->round_trips;
                stats_->round_trip_us += std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now() - *ping_at_)
                                             .count();
                ping_at_.reset();
            }
            if (const std::size_t n = payload_size(m->message)) {
                ++stats_->recv_messages;
                stats_->recv_bytes += n;
            }
        }
        return got;
    }

    std::unique_ptr<net::WsLink> inner_;
    std::shared_ptr<LinkStats> stats_;
    std::optional<std::chrono::steady_clock::time_point> ping_at_;
};

}  // namespace

RelayConnector counting_connector(RelayConnector inner, std::shared_ptr<LinkStats> stats) {
    return [inner = std::move(inner),
            stats](const std::string& url) -> Result<std::unique_ptr<net::WsLink>> {
        auto link = inner(url);
        // A failed connection is passed through unwrapped, with its error intact.
        if (!link) return link;
        return std::unique_ptr<net::WsLink>(
            std::make_unique<CountingLink>(std::move(link).value(), stats));
    };
}

}  // namespace tavro::netcli
