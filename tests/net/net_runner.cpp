/*
 * Runs a network thread and stands in for its GUI. The constructor makes both channels and starts
 * the thread, then a second thread that pumps events into a backlog, where wait finds them. One
 * mutex guards what has been received, another the hold that keeps the pump from taking more.
 * Stopping joins the network thread first and the pump after it.
 */
#include "tests/net/net_runner.h"

#include <algorithm>

namespace tavro::testing {

NetRunner::NetRunner(NetConfig cfg) {
    auto [ctx, crx] = make_channel<NetCmd>();
    auto [etx, erx] = make_net_event_channel();
    cfg.commands = std::move(crx);
    cfg.command_sender = ctx;
    cfg.events = std::move(etx);
    commands_ = std::move(ctx);
    events_ = std::move(erx);
    thread_ = start_net_thread(std::move(cfg));
    pump_.emplace([this] { pump(); });
}

void NetRunner::pump() {
    for (;;) {
        {
            std::unique_lock lk(hold_mu_);
            hold_cv_.wait(lk, [&] { return !held_ || stopping_; });
        }
        RecvStatus status{};
        // The short timeout brings the loop back to the hold check even when no event comes. A
        // hold set during this call can still let one event through.
        auto e = events_.recv_timeout(20ms, &status);
        if (!e) {
            if (status == RecvStatus::Disconnected) return;
            continue;
        }
        std::unique_lock lk(mu_);
        tags_.push_back(e->index());
        // Frames never enter the backlog, so wait cannot find them; tests use frames() or
        // on_frame.
        if (auto* f = std::get_if<ev::FrameReady>(&*e)) {
            std::uint64_t area = 0;
            for (auto& t : f->frame.tiles) area += std::uint64_t(t.w) * t.h;
            frames_.push_back(FrameSeen{f->sid, f->frame.seq, f->frame.width, f->frame.height,
                                        f->frame.tiles.size(), area});
            // Runs with mu_ held: a callback that calls wait, count, tags or frames on this runner
            // would deadlock.
            if (on_frame_) on_frame_(std::move(*f));
            lk.unlock();
            e.reset();  // the GUI is done with it
            cv_.notify_all();
            continue;
        }
        backlog_.push_back(std::move(*e));
        cv_.notify_all();
    }
}

void NetRunner::hold_events(bool on) {
    {
        std::lock_guard lk(hold_mu_);
        held_ = on;
    }
    hold_cv_.notify_all();
}

NetRunner::~NetRunner() {
    stop();
}

void NetRunner::stop(const std::function<void()>& before_join) {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!thread_) return;
    (void)commands_.send(cmd::Shutdown{});
    if (before_join) before_join();
    thread_->join();
    thread_.reset();
    {
        std::lock_guard lk(hold_mu_);
        // Set only after the network thread has ended, so a held pump stays held throughout the
        // shutdown and then takes what is left.
        stopping_ = true;
    }
    hold_cv_.notify_all();
    pump_->join();  // the event channel closed with the thread
    pump_.reset();
}

std::vector<std::size_t> NetRunner::tags() const {
    std::lock_guard lk(mu_);
    return tags_;
}

std::size_t NetRunner::count(std::size_t tag) const {
    std::lock_guard lk(mu_);
    return static_cast<std::size_t>(std::count(tags_.begin(), tags_.end(), tag));
}

std::vector<NetRunner::FrameSeen> NetRunner::frames() const {
    std::lock_guard lk(mu_);
    return frames_;
}

void NetRunner::on_frame(std::function<void(ev::FrameReady&&)> f) {
    std::lock_guard lk(mu_);
    on_frame_ = std::move(f);
}

}  // namespace tavro::testing
