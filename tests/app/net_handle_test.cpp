// Stopping the network thread: the GUI waits at most a second, whatever the thread does.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/app.h"
#include "app/net_handle.h"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A stand-in for the network thread that ends `linger` after its Shutdown.
struct SlowNet {
    explicit SlowNet(std::chrono::milliseconds linger) {
        auto [tx, rx] = make_channel<NetCmd>();
        cmd = std::move(tx);
        thread = std::thread([rx = std::move(rx), linger, done = done]() mutable {
            while (auto c = rx.recv())
                if (std::holds_alternative<cmd::Shutdown>(*c)) break;
            std::this_thread::sleep_for(linger);
            *done = true;
        });
    }
    Sender<NetCmd> cmd;
    std::optional<std::thread> thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

TEST(NetStop, ReturnsWithinASecondFromAThreadThatTakesThree) {
    SlowNet net(3s);
    auto done = net.done;
    app::NetHandle h(net.cmd, std::move(net.thread));
    net.cmd.reset();
    const auto t0 = Clock::now();
    app::stop_net_thread(h);
    const double waited = seconds_since(t0);
    EXPECT_GE(waited, 0.95);
    EXPECT_LT(waited, 1.5);
    EXPECT_FALSE(h.join);
    EXPECT_FALSE(*done);  // still running; "tavro-join" waits for it
    // A second stop only sends Shutdown again: no wait.
    const auto t1 = Clock::now();
    app::stop_net_thread(h);
    EXPECT_LT(seconds_since(t1), 0.1);
    for (int i = 0; i < 400 && !*done; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(*done);
    std::this_thread::sleep_for(20ms);  // the joiner's last send after the join
}

TEST(NetStop, AThreadThatEndedStopsAtOnce) {
    SlowNet net(0ms);
    app::NetHandle h(net.cmd, std::move(net.thread));
    net.cmd.reset();
    (void)h.cmd.send(cmd::Shutdown{});
    for (int i = 0; i < 200 && !*net.done; ++i) std::this_thread::sleep_for(5ms);
    const auto t0 = Clock::now();
    app::stop_net_thread(h);  // its Shutdown has nowhere to go, the join returns at once
    EXPECT_LT(seconds_since(t0), 0.5);
}

TEST(NetStop, DroppingTheLinkStopsTheThreadAndNetStopTakesTheHandle) {
    SlowNet net(0ms);
    auto done = net.done;
    {
        app::App a;
        a.net.emplace();
        a.net->handle.emplace(net.cmd, std::move(net.thread));
        net.cmd.reset();
        app::net_stop(a);
        EXPECT_TRUE(a.net);
        EXPECT_FALSE(a.net->handle);
        app::net_stop(a);                          // without a handle: nothing
        app::send_net_cmd(a, cmd::Disconnect{1});  // dropped without a link to send on
    }
    EXPECT_TRUE(*done);
}

}  // namespace
}  // namespace tavro::test
