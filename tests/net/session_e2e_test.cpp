// Two network threads through the test relay: presence and reconnection, whole sessions
// by password and by the host user's approval, relay errors and the faults that end a
// session.
#include <gtest/gtest.h>

#include <thread>

#include "tests/net/peers.h"

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;

// Releases come from the teardown, right after the end event: wait briefly for them.
std::size_t released_count(InputLog& log) {
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard lk(log.mu);
            if (!log.released.empty()) return log.released.size();
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

ConnectError failed(NetRunner& n, std::chrono::milliseconds t = 10s) {
    auto e = n.wait<ev::ConnectFailed>({}, t);
    return e ? e->code : static_cast<ConnectError>(255);
}

std::optional<EndReason> end_code(NetRunner& n, std::uint32_t sid,
                                  std::chrono::milliseconds t = 10s) {
    auto e = n.wait<ev::SessionEnded>([sid](const ev::SessionEnded& s) { return s.sid == sid; }, t);
    if (!e) return std::nullopt;
    return e->code;
}

TEST(NetOnline, DistinctIdsKeptAcrossRestartsAndPresence) {
    Peers p;
    ASSERT_TRUE(p.start());
    EXPECT_NE(p.host.id, p.viewer.id);
    EXPECT_TRUE(proto::is_valid_id(p.host.id));
    p.viewer.net->send(cmd::Presence{{p.host.id, "123456780"}});
    auto pres = p.viewer.net->wait<ev::Presence>();
    ASSERT_TRUE(pres);
    EXPECT_EQ(pres->online, std::vector<std::string>{p.host.id});

    const std::string first = p.host.id;
    p.host.stop();
    ASSERT_TRUE(p.host.start(*p.relay));
    EXPECT_EQ(p.host.id, first);
}

// On the system clock with a keep-alive a minute away, the thread sleeps on its socket:
// a command must still end that sleep and go out at once.
TEST(NetOnline, ACommandToAnIdleThreadGoesOutAtOnce) {
    Peers p;
    p.viewer.ping = 60s;
    p.viewer.offset_clock = false;
    ASSERT_TRUE(p.start());
    p.viewer.net->settle(300ms);
    p.viewer.net->send(cmd::Presence{{p.host.id}});
    auto pres = p.viewer.net->wait<ev::Presence>({}, 5s);
    ASSERT_TRUE(pres);
    EXPECT_EQ(pres->online, std::vector<std::string>{p.host.id});
}

TEST(NetOnline, RelayRestartGoesOfflineThenOnlineWithTheSameIds) {
    Peers p;
    ASSERT_TRUE(p.start());
    p.relay->kill();
    ASSERT_TRUE(p.host.net->wait<ev::Relay>(offline));
    ASSERT_TRUE(p.viewer.net->wait<ev::Relay>(offline));
    // Attempts fail while it is down, with backoff between them.
    auto again = p.host.net->wait<ev::Relay>(
        [](const ev::Relay& r) { return offline(r) && r.status.text.rfind("connect: ", 0) == 0; });
    ASSERT_TRUE(again);
    ASSERT_TRUE(p.relay->restart());
    auto on = p.host.net->wait<ev::Relay>(online);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->status.text, p.host.id);
    auto von = p.viewer.net->wait<ev::Relay>(online);
    ASSERT_TRUE(von);
    EXPECT_EQ(von->status.text, p.viewer.id);
}

TEST(NetOnline, RefusedTokenGetsANewIdentity) {
    Peers p;
    ASSERT_TRUE(p.start());
    p.relay->kill();
    ASSERT_TRUE(p.host.net->wait<ev::Relay>(offline));
    ASSERT_TRUE(p.relay->restart(false));
    auto refused = p.host.net->wait<ev::Relay>(
        [](const ev::Relay& r) { return offline(r) && r.status.text == "bad_token"; });
    ASSERT_TRUE(refused);
    auto on = p.host.net->wait<ev::Relay>(online);
    ASSERT_TRUE(on);
    EXPECT_TRUE(proto::is_valid_id(on->status.text));
    auto stored = load_identity(p.host.home.path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, on->status.text);
}

TEST(NetOnline, MutedRelayIsDroppedBySilence) {
    Peers p;
    ASSERT_TRUE(p.start());
    ASSERT_EQ(p.relay->control("mute " + p.host.id).substr(0, 2), "ok");
    p.host.clock.jump(5s);  // past 5 s of silence (ping every 500 ms)
    auto off = p.host.net->wait<ev::Relay>(offline);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status.text, "relay silent");
    EXPECT_TRUE(p.host.net->wait<ev::Relay>(online));
}

TEST(NetSession, PasswordSessionStreamsChatsAndTakesInput) {
    Peers p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.host.set_password("123-456"));
    p.viewer.net->send(cmd::Connect{
        p.host.id.substr(0, 3) + " " + p.host.id.substr(3, 3) + " " + p.host.id.substr(6),
        "123 456", "Ayşe", true});
    auto progress = p.viewer.net->wait<ev::OutgoingProgress>();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->phase, OutgoingPhase::Paired);
    auto vs = p.viewer.net->wait<ev::SessionStarted>();
    ASSERT_TRUE(vs);
    EXPECT_FALSE(vs->host);
    EXPECT_TRUE(vs->control);
    EXPECT_EQ(vs->width, 640u);
    EXPECT_EQ(vs->height, 360u);
    const std::uint32_t sid = vs->sid;
    auto ps = p.host.net->wait<ev::PasswordSession>();
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->name, "Ayşe");
    EXPECT_TRUE(ps->control);
    auto hs = p.host.net->wait<ev::SessionStarted>();
    ASSERT_TRUE(hs);
    EXPECT_TRUE(hs->host);
    EXPECT_EQ(hs->sid, sid);
    auto caps = p.viewer.net->wait<ev::PeerCaps>();
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->features, 1u);

    // Frames keep coming while they are released at once; the first ones cover every tile.
    for (int i = 0; i < 200 && p.viewer.net->frames().size() < 12; ++i) p.viewer.net->settle(10ms);
    auto frames = p.viewer.net->frames();
    ASSERT_GE(frames.size(), 12u);
    std::uint64_t area = 0;
    for (auto& fr : frames) {
        EXPECT_EQ(fr.width, 640u);
        EXPECT_EQ(fr.height, 360u);
        area += fr.area;
    }
    EXPECT_GE(frames[0].area, 640u * 360u);  // the first frame is the whole screen
    EXPECT_GT(area, frames[0].area);
    // The viewer draws the remote cursor: shape and position arrive.
    EXPECT_TRUE(p.viewer.net->wait<ev::CursorShape>());
    EXPECT_TRUE(p.viewer.net->wait<ev::CursorPos>());

    p.viewer.net->send(cmd::Chat{"merhaba", sid});
    auto chat = p.host.net->wait<ev::ChatReceived>();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->text, "merhaba");
    p.host.net->send(cmd::Chat{std::string(4096, 'x'), sid});
    p.host.net->send(cmd::Chat{std::string(4097, 'y'), sid});
    p.host.net->send(cmd::Chat{"hi", sid});
    auto c1 = p.viewer.net->wait<ev::ChatReceived>();
    auto c2 = p.viewer.net->wait<ev::ChatReceived>();
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(c1->text.size(), 4096u);
    EXPECT_EQ(c2->text, "hi");

    p.viewer.net->send(cmd::RemoteInput{sid, proto::input::MouseMove{1000, 2000}});
    p.viewer.net->send(cmd::RemoteInput{sid, proto::input::Key{0, 1, 30}});
    p.viewer.net->send(cmd::RemoteInput{sid, proto::input::MouseButton{0, 1}});
    p.viewer.net->send(cmd::RemoteInput{sid, proto::input::Wheel{0, -120}});
    auto& log = *p.host.host_services.input;
    for (int i = 0; i < 200 && log.snapshot().size() < 4; ++i) std::this_thread::sleep_for(10ms);
    auto items = log.snapshot();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], proto::RemoteInput(proto::input::MouseMove{1000, 2000}));
    EXPECT_EQ(items[1], proto::RemoteInput(proto::input::Key{0, 1, 30}));
    EXPECT_EQ(items[3], proto::RemoteInput(proto::input::Wheel{0, -120}));

    // Hanging up ends both sides and releases what the viewer left pressed.
    p.viewer.net->send(cmd::Disconnect{sid});
    EXPECT_EQ(end_code(*p.viewer.net, sid), EndReason::EndedHere);
    EXPECT_EQ(end_code(*p.host.net, sid), EndReason::PeerEnded);
    EXPECT_EQ(released_count(log), 2u);  // the key and the button
}

// Holds every frame the viewer's GUI gets, as a GUI that stopped drawing would, until
// released.
class HeldFrames {
  public:
    explicit HeldFrames(NetRunner& viewer) : viewer_(viewer) {
        viewer.on_frame([this](ev::FrameReady&& f) {
            std::lock_guard lk(mu_);
            held_.push_back(std::move(f));
        });
    }
    std::size_t count() {
        std::lock_guard lk(mu_);
        return held_.size();
    }
    // Waits until two are held, then a while for one that should not come; the count.
    std::size_t stall() {
        for (int i = 0; i < 500 && count() < 2; ++i) viewer_.settle(10ms);
        viewer_.settle(300ms);
        return count();
    }
    // Drops them, and every later frame as it comes, as a GUI that draws again.
    void release() {
        viewer_.on_frame(nullptr);
        std::lock_guard lk(mu_);
        held_.clear();
    }
    // Waits until the viewer has seen at least `n` frames; whether it did.
    bool frames_reach(std::size_t n, int tries = 100) {
        for (int i = 0; i < tries && viewer_.frames().size() < n; ++i) viewer_.settle(10ms);
        return viewer_.frames().size() >= n;
    }

  private:
    NetRunner& viewer_;
    std::mutex mu_;
    std::vector<ev::FrameReady> held_;
};

TEST(NetSession, FramesWaitForTheGuiToReleaseThem) {
    Peers p;
    ASSERT_TRUE(p.start());
    HeldFrames gui(*p.viewer.net);
    auto sid = p.open_password_session();
    ASSERT_TRUE(sid);
    const std::size_t stalled = gui.stall();
    EXPECT_GE(stalled, 2u);
    EXPECT_LE(stalled, 3u);  // window of two, plus one acknowledged while one was held
    p.viewer.net->settle(300ms);
    EXPECT_EQ(gui.count(), stalled);
    gui.release();
    EXPECT_TRUE(gui.frames_reach(stalled + 3));
}

// A viewer asleep on its socket with both frames of the window held: the GUI releasing
// them is what lets the acknowledgement go, so it must wake the thread.
TEST(NetSession, ReleasingHeldFramesWakesASleepingViewer) {
    Peers p;
    p.viewer.ping = 60s;
    p.viewer.offset_clock = false;
    ASSERT_TRUE(p.start());
    HeldFrames gui(*p.viewer.net);
    ASSERT_TRUE(p.open_password_session());
    const std::size_t stalled = gui.stall();
    ASSERT_GE(stalled, 2u);
    gui.release();
    EXPECT_TRUE(gui.frames_reach(stalled + 2, 300));
}

TEST(NetSession, FiveWrongPasswordsRenewThePassword) {
    Peers p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.host.set_password("123-456"));
    for (int i = 0; i < 5; ++i) {
        p.viewer.net->send(cmd::Connect{p.host.id, "654321", "V", false});
        ASSERT_EQ(failed(*p.viewer.net), ConnectError::WrongPassword) << i;
        if (i == 3) {
            EXPECT_EQ(p.host.net->count(10), 0u);
        }
    }
    auto renewed = p.host.net->wait<ev::PasswordRenewed>();
    ASSERT_TRUE(renewed);
    ASSERT_EQ(renewed->password.size(), 7u);
    EXPECT_EQ(renewed->password[3], '-');
    EXPECT_TRUE(proto::normalize_password(renewed->password));
    p.viewer.net->send(cmd::Connect{p.host.id, "123456", "V", false});
    EXPECT_EQ(failed(*p.viewer.net), ConnectError::WrongPassword);
    p.viewer.net->send(cmd::Connect{p.host.id, renewed->password, "V", false});
    EXPECT_TRUE(p.viewer.net->wait<ev::SessionStarted>());
}

TEST(NetSession, ASessionWithTheRightPasswordResetsTheCount) {
    Peers p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.host.set_password("123-456"));
    auto wrong_four = [&] {
        for (int i = 0; i < 4; ++i) {
            p.viewer.net->send(cmd::Connect{p.host.id, "654321", "V", false});
            ASSERT_EQ(failed(*p.viewer.net), ConnectError::WrongPassword) << i;
        }
    };
    wrong_four();
    p.viewer.net->send(cmd::Connect{p.host.id, "123456", "V", false});  // no new SetPassword
    auto started = p.viewer.net->wait<ev::SessionStarted>();
    ASSERT_TRUE(started);
    p.viewer.net->send(cmd::Disconnect{started->sid});
    ASSERT_TRUE(end_code(*p.host.net, started->sid));
    wrong_four();
    p.host.net->settle(100ms);
    EXPECT_EQ(p.host.net->count(10), 0u);  // no PasswordRenewed
}

TEST(NetSession, PasswordlessRequestApprovedRefusedAndLockedOut) {
    Peers p;
    ASSERT_TRUE(p.start());
    // Approved: both users see the same check code.
    p.viewer.net->send(cmd::Connect{p.host.id, "", "V", true});
    auto req = p.host.net->wait<ev::IncomingRequest>();
    ASSERT_TRUE(req);
    EXPECT_TRUE(req->want_control);
    auto sas = p.viewer.net->wait<ev::Sas>();
    ASSERT_TRUE(sas);
    EXPECT_EQ(sas->text.size(), 4u);
    EXPECT_EQ(req->sas, sas->text);
    p.host.net->send(cmd::Answer{req->sid, true, false});
    auto vs = p.viewer.net->wait<ev::SessionStarted>();
    ASSERT_TRUE(vs);
    EXPECT_FALSE(vs->control);
    p.viewer.net->send(cmd::Disconnect{req->sid});
    ASSERT_TRUE(end_code(*p.host.net, req->sid));

    // Three refusals lock such requests out.
    for (int i = 0; i < 3; ++i) {
        p.viewer.net->send(cmd::Connect{p.host.id, "", "V", false});
        auto r = p.host.net->wait<ev::IncomingRequest>();
        ASSERT_TRUE(r) << i;
        p.host.net->send(cmd::Answer{r->sid, false, false});
        EXPECT_EQ(failed(*p.viewer.net), ConnectError::Denied) << i;
        ASSERT_TRUE(end_code(*p.host.net, r->sid));
    }
    p.viewer.net->send(cmd::Connect{p.host.id, "", "V", false});
    EXPECT_EQ(failed(*p.viewer.net), ConnectError::OpenRefused);
    EXPECT_FALSE(p.host.net->wait<ev::IncomingRequest>({}, 200ms));
}

TEST(NetSession, RelayErrorsReachTheCaller) {
    Peers p;
    ASSERT_TRUE(p.start());
    p.viewer.net->send(cmd::Connect{"999999999", "", "V", false});
    EXPECT_EQ(failed(*p.viewer.net), ConnectError::NotFound);
    for (auto [code, want] : {std::pair{"busy", ConnectError::Busy},
                              std::pair{"rate_limited", ConnectError::RateLimited},
                              std::pair{"proto", ConnectError::VersionMismatch}}) {
        ASSERT_EQ(p.relay->control(std::string("connect error ") + code).substr(0, 2), "ok");
        p.viewer.net->send(cmd::Connect{p.host.id, "", "V", false});
        EXPECT_EQ(failed(*p.viewer.net), want) << code;
    }
    // Nobody answers: the relay holds the request.
    ASSERT_EQ(p.relay->control("hold on"), "ok");
    p.viewer.net->send(cmd::Connect{p.host.id, "", "V", false});
    p.viewer.net->settle(250ms);  // the request is dispatched before the clock jumps
    p.viewer.clock.jump(15s);
    EXPECT_EQ(failed(*p.viewer.net), ConnectError::NoAnswer);
    ASSERT_EQ(p.relay->control("hold off"), "ok");
    // The pairing the relay made late is closed: no session on the viewer.
    p.viewer.net->settle(100ms);

    const std::string host_id = p.host.id;
    p.host.stop();
    p.viewer.net->send(cmd::Connect{host_id, "", "V", false});
    EXPECT_EQ(failed(*p.viewer.net), ConnectError::Offline);
}

// A frame changed or sent twice by the relay ends that session only, on both sides.
TEST(NetFaults, TamperedOrReplayedFrameEndsOnlyThatSession) {
    for (std::string hook : {"tamper", "replay"}) {
        SCOPED_TRACE(hook);
        Peers p;
        ASSERT_TRUE(p.start());
        auto sid = p.open_password_session();
        ASSERT_TRUE(sid);
        ASSERT_EQ(p.relay->control(hook + " " + std::to_string(*sid)), "ok");
        auto v = end_code(*p.viewer.net, *sid);
        auto h = end_code(*p.host.net, *sid);
        ASSERT_TRUE(v && h);
        EXPECT_TRUE(*v == EndReason::ProtocolError || *h == EndReason::ProtocolError);
        EXPECT_EQ(p.host.net->count(0), 2u);  // both still online
        EXPECT_EQ(p.viewer.net->count(0), 2u);
        EXPECT_TRUE(p.open_password_session());  // and a new session works
    }
}

TEST(NetFaults, PeerLossAndRelayLoss) {
    Peers p;
    ASSERT_TRUE(p.start());
    auto sid = p.open_password_session();
    ASSERT_TRUE(sid);
    p.viewer.net->send(cmd::RemoteInput{*sid, proto::input::Key{0, 1, 42}});
    for (int i = 0; i < 100 && p.host.host_services.input->snapshot().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(p.relay->control("drop " + p.host.id), "ok");
    EXPECT_EQ(end_code(*p.viewer.net, *sid), EndReason::PeerOffline);
    EXPECT_EQ(end_code(*p.host.net, *sid), EndReason::ConnectionLost);
    EXPECT_EQ(released_count(*p.host.host_services.input), 1u);
    ASSERT_TRUE(p.host.net->wait<ev::Relay>(online));
    auto sid2 = p.open_password_session();
    ASSERT_TRUE(sid2);
    p.relay->kill();
    EXPECT_EQ(end_code(*p.viewer.net, *sid2), EndReason::ConnectionLost);
    EXPECT_EQ(end_code(*p.host.net, *sid2), EndReason::ConnectionLost);
    p.relay->restart();
}

TEST(NetFaults, ShutdownHangsUpEverySessionFirst) {
    Peers p;
    ASSERT_TRUE(p.start());
    auto sid = p.open_password_session();
    ASSERT_TRUE(sid);
    p.host.stop();
    EXPECT_EQ(end_code(*p.viewer.net, *sid), EndReason::PeerEnded);
}

TEST(NetFaults, CaptureFailureEndsTheSession) {
    Peers p;
    p.host.host_services.fail_after->store(3);
    ASSERT_TRUE(p.start());
    auto sid = p.open_password_session();
    ASSERT_TRUE(sid);
    EXPECT_EQ(end_code(*p.host.net, *sid), EndReason::CaptureFailed);
    EXPECT_TRUE(end_code(*p.viewer.net, *sid));
}

TEST(NetFaults, NoCaptureBackendDeclinesThePasswordSession) {
    Peers p;
    p.host.host_services.fail_capture_factory = true;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.host.set_password("123-456"));
    p.viewer.net->send(cmd::Connect{p.host.id, "123456", "V", false});
    EXPECT_EQ(failed(*p.viewer.net), ConnectError::Denied);
    p.host.net->settle(100ms);
    EXPECT_EQ(p.host.net->count(4), 0u);  // no PasswordSession
}

}  // namespace
}  // namespace tavro::testing
