// Stopping the network thread without blocking the GUI for more than a second.
#include "app/net_handle.h"

#include <pthread.h>

#include <system_error>

#include "core/thread_guard.h"

namespace tavro::app {

namespace {
struct Done {};
}  // namespace

NetHandle::~NetHandle() {
    stop_net_thread(*this);
    cmd.reset();
    if (join && join->joinable()) join->detach();
}

void stop_net_thread(NetHandle& h, std::chrono::milliseconds wait) {
    (void)h.cmd.send(cmd::Shutdown{});  // fails only once the thread has gone
    if (!h.join) return;
    auto net = std::make_shared<std::thread>(std::move(*h.join));
    h.join.reset();
    if (!net->joinable()) return;
    auto [done_tx, done_rx] = make_channel<Done>();
    try {
        std::thread joiner([net, tx = std::move(done_tx)] {
            pthread_setname_np(pthread_self(), "tavro-join");
            (void)run_guarded("tavro-join", [&] {
                net->join();
                (void)tx.send(Done{});
            });
        });
        joiner.detach();
    } catch (const std::system_error&) {
        // No joiner: the network thread runs on, detached, and nothing is waited for.
        if (net->joinable()) net->detach();
        return;
    }
    (void)done_rx.recv_timeout(wait);
}

}  // namespace tavro::app
