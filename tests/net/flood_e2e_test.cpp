// A peer flooding chat at a network thread whose GUI has fallen behind, through the test
// relay over TLS: the thread stops reading, so what waits for the GUI stays within its
// bound and the flood waits in the socket and the relay; nothing is lost, input is not
// injected meanwhile, and the thread's own commands still go out.
#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <thread>

#include "tests/net/peers.h"

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBound = 16;

// Chat line `i`: its number, then filler to 4 KB.
std::string line(std::size_t i) {
    std::string s = std::to_string(i) + " ";
    s.resize(4096, 'x');
    return s;
}

std::size_t number_of(const std::string& text) {
    return std::stoul(text.substr(0, text.find(' ')));
}

bool went_offline(NetRunner& n) {
    return n.wait<ev::Relay>(offline, 0ms).has_value();
}

// The host's GUI stops taking events once the session is open; its bound is small.
struct FloodedHost : ::testing::Test {
    void SetUp() override {
        p.host.bound = EventBound{kBound, std::size_t{16} << 20};
        // The flooding viewer's thread sits in writes that the relay holds back, hearing
        // nothing meanwhile: a keep-alive of 500 ms (silent after 5 s) would make it drop
        // its own link on a slow machine.
        p.viewer.ping = std::chrono::seconds(5);
        ASSERT_TRUE(p.start());
        auto opened = p.open_password_session();
        ASSERT_TRUE(opened);
        sid = *opened;
        ASSERT_TRUE(p.viewer.net->wait<ev::PeerCaps>());
        ASSERT_TRUE(p.host.net->wait<ev::PeerCaps>());
        p.host.net->hold_events(true);
    }

    // As fast as the viewer's thread takes them, a few queued at a time, as a peer
    // program that sends as fast as it can would.
    void flood(std::size_t from, std::size_t to, std::stop_token stop = {}) {
        for (std::size_t i = from; i < to && !stop.stop_requested(); ++i) {
            while (p.viewer.net->command_backlog().count > 32 && !stop.stop_requested())
                std::this_thread::sleep_for(1ms);
            p.viewer.net->send(cmd::Chat{line(i), sid});
        }
    }

    // The largest backlog seen while watching for `d`.
    std::size_t watch_backlog(std::chrono::milliseconds d) {
        std::size_t most = 0;
        const auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end) {
            most = std::max(most, p.host.net->event_backlog().count);
            std::this_thread::sleep_for(2ms);
        }
        return most;
    }

    // Takes `n` chat lines on the host and checks they are 0..n-1 in order.
    void expect_lines_in_order(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            auto c = p.host.net->wait<ev::ChatReceived>({}, 20s);
            ASSERT_TRUE(c) << "line " << i << " never came";
            ASSERT_EQ(number_of(c->text), i);
        }
    }

    Peers p;
    std::uint32_t sid = 0;
};

TEST_F(FloodedHost, BacklogStaysWithinTheBoundAndTheStreamResumesWhenDrained) {
    flood(0, 300);
    const std::size_t most = watch_backlog(800ms);
    // The thread looks at the backlog before each message it reads; one message is one
    // event here.
    EXPECT_GE(most, kBound);
    EXPECT_LE(most, kBound + 1);
    // Its own writes still go: a chat from the held host reaches the viewer.
    p.host.net->send(cmd::Chat{"still here", sid});
    auto back = p.viewer.net->wait<ev::ChatReceived>({}, 5s);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, "still here");

    p.host.net->hold_events(false);
    expect_lines_in_order(300);
    EXPECT_FALSE(went_offline(*p.host.net));
}

// Far more than the relay's queue and the sockets hold: the relay holds the sender back
// instead of dropping the slow reader, so the relay connection survives and nothing is
// lost.
TEST_F(FloodedHost, ASustainedFloodWaitsInTheRelayWithoutLosingTheConnection) {
    std::jthread sender([&](std::stop_token st) { flood(0, 6000, st); });  // about 24 MiB
    const std::size_t most = watch_backlog(3s);
    EXPECT_LE(most, kBound + 1);
    p.host.net->hold_events(false);
    expect_lines_in_order(6000);
    EXPECT_FALSE(went_offline(*p.host.net));
    EXPECT_FALSE(went_offline(*p.viewer.net));
}

TEST_F(FloodedHost, InputWaitsBehindTheChatOfAHeldGui) {
    flood(0, 100);
    p.viewer.net->send(cmd::RemoteInput{sid, proto::input::Key{0, 1, 30}});
    p.viewer.net->send(cmd::RemoteInput{sid, proto::input::Key{0, 0, 30}});
    auto& log = *p.host.host_services.input;
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(log.snapshot().empty()) << "input injected while the GUI could not answer";

    p.host.net->hold_events(false);
    expect_lines_in_order(100);
    for (int i = 0; i < 200 && log.snapshot().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(log.snapshot().size(), 2u);
}

// The host hangs up while its GUI is behind: the end goes out at once and is queued for
// the GUI behind what it has not taken yet, no more than the bound; the flooder hears of
// it once the relay has passed on what was queued for the host.
TEST_F(FloodedHost, DisconnectPassesWhileHeld) {
    std::jthread sender([&](std::stop_token st) { flood(0, 3000, st); });
    std::this_thread::sleep_for(300ms);
    ASSERT_GE(p.host.net->event_backlog().count, kBound);
    p.host.net->send(cmd::Disconnect{sid});
    std::this_thread::sleep_for(100ms);
    const auto t0 = std::chrono::steady_clock::now();
    p.host.net->hold_events(false);
    auto ended = p.host.net->wait<ev::SessionEnded>({}, 5s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, EndReason::EndedHere);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    // Chat lines the GUI was still given: those queued, and one the runner may have taken
    // as the hold began.
    EXPECT_LE(p.host.net->count(8), kBound + 2);
    auto peer_end = p.viewer.net->wait<ev::SessionEnded>({}, 10s);
    ASSERT_TRUE(peer_end);
    EXPECT_EQ(peer_end->code, EndReason::PeerEnded);
}

TEST_F(FloodedHost, ShutdownPassesWhileHeld) {
    std::jthread sender([&](std::stop_token st) { flood(0, 3000, st); });
    std::this_thread::sleep_for(300ms);
    ASSERT_GE(p.host.net->event_backlog().count, kBound);
    const auto t0 = std::chrono::steady_clock::now();
    p.host.net->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    auto ended = p.host.net->wait<ev::SessionEnded>({}, 1s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, EndReason::EndedHere);
}

}  // namespace
}  // namespace tavro::testing
