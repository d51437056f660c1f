// The action pump's own rules on a network client without a thread: the relay frame size
// limit, the wrong-password renewal, the refusal window and lockout of passwordless
// requests, and the relay messages that create host sessions.
#include <gtest/gtest.h>

#include "net/net_client.h"
#include "tests/net/scripted_relay.h"

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;

struct Client {
    SharedClock clock;
    ScriptedRelay relay;
    std::shared_ptr<ScriptedConn> conn;
    Receiver<NetEvent> events;
    NetClient c;

    Client() {
        auto [tx, rx] = make_channel<NetEvent>();
        c.events = std::move(tx);
        events = std::move(rx);
        c.clock = &clock;
        c.link = RelayLink{relay.connector(clock)("wss://x/").value()};
        conn = relay.conn(0);
    }
    template <class E>
    std::vector<E> taken() {
        std::vector<E> out;
        while (auto e = events.try_recv())
            if (auto* x = std::get_if<E>(&*e)) out.push_back(std::move(*x));
        return out;
    }
    // A passwordless host request under `sid`, refused or not when it ends.
    void add_open_request(std::uint32_t sid, bool refused) {
        Session s = make_host_session(sid, clock.mono(), true, std::nullopt);
        s.mode = SessionMode::Open;
        s.open_refused = refused;
        c.sessions.insert_or_assign(sid, std::move(s));
    }
    void teardown(std::uint32_t sid, bool wrong_password = false) {
        SessionActions a;
        push_session_action(a, act::Teardown{false, wrong_password});
        apply_session_actions(c, sid, std::move(a));
    }
};

TEST(SessionPump, RelayFramesUpToTheLimitGoOutWithTheSid) {
    Client t;
    for (std::size_t n : {kMaxSendRelayBytes, kMaxSendRelayBytes + 1, std::size_t{0}}) {
        SessionActions a;
        push_session_action(a, act::SendRelay{Bytes(n, 7)});
        apply_session_actions(t.c, 0x01020304, std::move(a));
    }
    auto sent = t.conn->sent_all();
    ASSERT_EQ(sent.size(), 2u);
    auto& big = std::get<net::WsBinary>(sent[0]).data;
    EXPECT_EQ(big.size(), 1'048'576u);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 5), (Bytes{1, 2, 3, 4, 7}));
    EXPECT_EQ(std::get<net::WsBinary>(sent[1]).data, (Bytes{1, 2, 3, 4}));
}

TEST(SessionPump, FifthWrongPasswordRenewsThePassword) {
    Client t;
    t.c.one_time_password = "123456";
    for (std::uint32_t sid = 1; sid <= 4; ++sid) t.teardown(sid, true);
    EXPECT_EQ(t.c.wrong_attempts, 4u);
    EXPECT_TRUE(t.taken<ev::PasswordRenewed>().empty());
    t.teardown(5, true);
    auto renewed = t.taken<ev::PasswordRenewed>();
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_EQ(t.c.wrong_attempts, 0u);
    EXPECT_EQ(t.c.one_time_password, proto::normalize_password(renewed[0].password));
    EXPECT_NE(t.c.one_time_password, std::optional<std::string>("123456"));
}

TEST(SessionPump, ThreeRefusalsWithinTenMinutesLockRequestsOut) {
    Client t;
    // Spread over more than 600 s: no lockout.
    for (std::uint32_t sid : {1u, 2u, 3u}) {
        t.add_open_request(sid, true);
        t.teardown(sid);
        t.clock.advance(301s);
    }
    EXPECT_FALSE(t.c.open_lockout_until);
    EXPECT_EQ(t.c.open_refusals.size(), 2u);
    // An accepted one does not count; the third refusal within 600 s does.
    t.add_open_request(4, false);
    t.teardown(4);
    EXPECT_EQ(t.c.open_refusals.size(), 2u);
    t.add_open_request(5, true);
    t.teardown(5);
    EXPECT_FALSE(t.c.open_lockout_until);  // the one of 602 s ago fell out of the window
    t.add_open_request(6, true);
    t.teardown(6);
    ASSERT_TRUE(t.c.open_lockout_until);
    EXPECT_EQ(*t.c.open_lockout_until, t.clock.mono() + 600s);
    EXPECT_TRUE(t.c.open_refusals.empty());
    EXPECT_FALSE(t.c.open_pending);

    // During the lockout an incoming request is taken without passwordless mode.
    handle_server_msg(t.c, proto::server::Incoming{9});
    ASSERT_EQ(t.c.sessions.count(9), 0u);  // no password either: refused
    t.c.one_time_password = "123456";
    handle_server_msg(t.c, proto::server::Incoming{10});
    ASSERT_EQ(t.c.sessions.count(10), 1u);
    EXPECT_FALSE(t.c.sessions.at(10).open_allowed);
    t.teardown(10);
    t.clock.advance(600s);
    handle_server_msg(t.c, proto::server::Incoming{11});
    ASSERT_EQ(t.c.sessions.count(11), 1u);
    EXPECT_TRUE(t.c.sessions.at(11).open_allowed);
}

TEST(SessionPump, TeardownClearsMarkersAndSendsTheClose) {
    Client t;
    t.c.sessions.insert_or_assign(3, make_host_session(3, t.clock.mono(), false, "123456"));
    t.c.incoming = 3;
    t.c.outgoing_marker = OutgoingMarker::paired(3);
    SessionActions a;
    push_session_action(a, act::Teardown{true, false});
    apply_session_actions(t.c, 3, std::move(a));
    EXPECT_TRUE(t.c.sessions.empty());
    EXPECT_FALSE(t.c.incoming);
    EXPECT_TRUE(t.c.outgoing_marker.is_idle());
    auto sent = t.conn->sent_all();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<net::WsText>(sent[0]).text, R"({"t":"close","sid":3})");
    // Actions for a session that is gone do nothing but their events.
    SessionActions b;
    push_session_action(b, act::AutoAccept{"x", true});
    push_session_action(b, act::Inject{proto::input::Key{0, 1, 30}});
    push_session_action(b, act::FrameAcked{4});
    push_session_action(b, act::PeerCaps{1});
    apply_session_actions(t.c, 3, std::move(b));
    auto caps = t.taken<ev::PeerCaps>();
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].features, 1u);
    EXPECT_TRUE(t.c.host_streams.empty());
}

}  // namespace
}  // namespace tavro::testing

namespace tavro::testing {
namespace {

// A backend that never sees a change, or that throws at its first grab.
class StillBackend final : public host::CaptureBackend {
  public:
    explicit StillBackend(bool throws) : throws_(throws) {}
    std::pair<std::uint32_t, std::uint32_t> size() const override { return {64, 64}; }
    Status grab(platform::CaptureFrame&) override { return {}; }
    Result<bool> grab_changed(platform::CaptureFrame&) override {
        if (throws_) throw std::bad_alloc();
        return false;
    }
    std::string name() const override { return "still"; }
    void set_cursor_overlay(bool) override {}

  private:
    bool throws_;
};

class ThrowingCursor final : public host::CursorSource {
  public:
    host::CursorInfo cursor_info() override { throw std::runtime_error("cursor reader broke"); }
    std::pair<std::int32_t, std::int32_t> screen_size() override { return {64, 64}; }
    std::optional<host::CursorImage> cursor_image(std::uint64_t) override { return {}; }
};

// The first command on `rx` that `want` accepts, within a few seconds.
template <class Want>
bool wait_command(Receiver<NetCmd>& rx, Want want) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (auto c = rx.recv_until(until))
        if (want(*c)) return true;
    return false;
}

}  // namespace

TEST(SessionPump, AHostThreadThatThrowsEndsAloneAsItsOwnerExpects) {
    Client t;
    auto [tx, rx] = make_channel<NetCmd>();
    t.c.command_sender = tx;

    // The capture thread: the session gets its capture failure.
    ::testing::internal::CaptureStderr();
    t.c.pending_capture = std::make_unique<StillBackend>(true);
    start_host_stream(t.c, 7);
    EXPECT_TRUE(wait_command(rx, [](const NetCmd& c) {
        auto* f = std::get_if<cmd::CaptureFailed>(&c);
        return f && f->sid == 7;
    }));
    stop_host_stream(t.c.host_streams.at(7));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "Tavro: panic: panicked at an uncaught exception on thread tavro-capture:\n"
                  "std::bad_alloc"),
              std::string::npos);

    // The cursor thread: the viewer is told to hide its cursor picture and the frames
    // carry the drawn cursor again.
    ::testing::internal::CaptureStderr();
    t.c.sessions.insert_or_assign(8, make_host_session(8, t.clock.mono(), false, "123456"));
    t.c.pending_capture = std::make_unique<StillBackend>(false);
    start_host_stream(t.c, 8);
    t.c.cursor_factory = [] { return std::make_unique<ThrowingCursor>(); };
    SessionActions caps;
    push_session_action(caps, act::PeerCaps{1});
    apply_session_actions(t.c, 8, std::move(caps));
    EXPECT_TRUE(wait_command(rx, [](const NetCmd& c) {
        auto* h = std::get_if<cmd::HostCursor>(&c);
        return h && h->sid == 8 && std::holds_alternative<proto::peer::CursorPos>(h->msg) &&
               !std::get<proto::peer::CursorPos>(h->msg).visible;
    }));
    const auto overlay = t.c.host_streams.at(8).capture->overlay;
    EXPECT_TRUE(overlay->load());
    stop_host_stream(t.c.host_streams.at(8));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "on thread tavro-cursor:\ncursor reader broke"),
              std::string::npos);
}

}  // namespace tavro::testing
