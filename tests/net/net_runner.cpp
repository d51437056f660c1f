#include "tests/net/net_runner.h"

#include <algorithm>

namespace tavro::testing {

NetRunner::NetRunner(NetConfig cfg) {
    auto [ctx, crx] = make_channel<NetCmd>();
    auto [etx, erx] = make_channel<NetEvent>();
    cfg.commands = std::move(crx);
    cfg.command_sender = ctx;
    cfg.events = std::move(etx);
    commands_ = std::move(ctx);
    events_ = std::move(erx);
    thread_ = start_net_thread(std::move(cfg));
}

NetRunner::~NetRunner() { stop(); }

void NetRunner::stop(const std::function<void()>& before_join) {
    if (!thread_) return;
    (void)commands_.send(cmd::Shutdown{});
    if (before_join) before_join();
    thread_->join();
    thread_.reset();
    while (auto e = events_.try_recv()) {
        tags_.push_back(e->index());
        if (!std::holds_alternative<ev::FrameReady>(*e)) backlog_.push_back(std::move(*e));
    }
}

std::size_t NetRunner::count(std::size_t tag) const {
    return static_cast<std::size_t>(std::count(tags_.begin(), tags_.end(), tag));
}

bool NetRunner::pull_until(std::chrono::steady_clock::time_point deadline) {
    auto e = events_.recv_until(deadline);
    if (!e) return false;
    tags_.push_back(e->index());
    if (auto* f = std::get_if<ev::FrameReady>(&*e)) {
        frames_.push_back(FrameSeen{f->sid, f->frame.seq, f->frame.width, f->frame.height,
                                    f->frame.tiles.size()});
        if (on_frame) on_frame(std::move(*f));
        return true;  // released here unless kept by on_frame
    }
    backlog_.push_back(std::move(*e));
    return true;
}

void NetRunner::settle(std::chrono::milliseconds d) {
    const auto deadline = std::chrono::steady_clock::now() + d;
    while (pull_until(deadline)) {
    }
}

}  // namespace tavro::testing
