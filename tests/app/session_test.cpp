// The App with its real network thread against tavro-relay over TLS, a network-thread
// peer on the other end: online, host of a password session, viewer of a host's screen
// with every frame released, chat both ways, and the stop when the App goes.
#include <gtest/gtest.h>

#include <thread>

#include "net/synthetic_host.h"
#include "tests/app/fixture.h"
#include "tests/net/peers.h"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;
using testing::Peer;

class SessionTest : public AppTest {
  public:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(relay);
        ::setenv("TAVRO_RELAY", relay->url().c_str(), 1);
    }
    app::App& start() {
        app::AppServices s = services();
        s.start_net = {};  // the real thread
        s.capture_factory = synthetic.capture_factory();
        s.injector_factory = synthetic.injector_factory();
        s.cursor_factory = synthetic.cursor_factory();
        app = app::app_new(gui, open_store(), {}, s);
        return *app;
    }
    // Runs frames until `done` holds or 10 s pass.
    bool frames_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            frame(0.01);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::unique_ptr<testing::TestRelay> relay = testing::make_test_relay();
    SyntheticHost synthetic;
};

TEST_F(SessionTest, HostAndViewerThroughTheRelay) {
    app::App& a = start();
    ASSERT_TRUE(frames_until([&] { return a.net->relay.state == RelayState::Online; }));
    ASSERT_TRUE(a.own_id);

    // This computer as host: a viewer reaches it with the one-time password.
    Peer viewer;
    ASSERT_TRUE(viewer.start(*relay));
    viewer.net->send(cmd::Connect{app::format_peer_id(*a.own_id), a.otp, "Viewer", true});
    ASSERT_TRUE(frames_until([&] { return a.net->host_slot.has_value(); }));
    EXPECT_EQ(a.net->host_slot->peer_name, "Viewer");
    auto started = viewer.net->wait<ev::SessionStarted>();
    ASSERT_TRUE(started);
    for (int i = 0; i < 500 && viewer.net->frames().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(viewer.net->frames().empty());
    EXPECT_EQ(viewer.net->frames()[0].width, 640u);  // the App's capture
    viewer.net->send(cmd::Chat{"merhaba", started->sid});
    ASSERT_TRUE(frames_until([&] { return !a.net->host_slot->lines.empty(); }));
    EXPECT_EQ(a.net->host_slot->lines.back().text, "merhaba");
    const std::string first_otp = a.otp;
    viewer.net->send(cmd::Disconnect{started->sid});
    ASSERT_TRUE(frames_until([&] { return !a.net->host_slot; }));
    EXPECT_NE(a.otp, first_otp);  // renewed after the session
    viewer.stop();

    // This computer as viewer of a host's synthetic screen.
    Peer host;
    ASSERT_TRUE(host.start(*relay));
    ASSERT_TRUE(host.set_password("314-159"));
    app::PendingConnect pc;
    pc.peer_id = *app::parse_peer_id(host.id);
    pc.peer_name = "Synthetic";
    a.outgoing = pc;
    app::send_net_cmd(a, cmd::Connect{host.id, "314159", app::computer_name(), true});
    ASSERT_TRUE(frames_until([&] { return a.net->view_slot.has_value() || a.confirm; }));
    ASSERT_FALSE(a.confirm) << (a.confirm ? a.confirm->lines.back() : "");
    // With two frames in flight at most, many frames mean every one was released.
    std::uint32_t seen = 0;
    double last = -1;
    ASSERT_TRUE(frames_until([&] {
        if (a.net->viewer.last_frame_time != last) {
            last = a.net->viewer.last_frame_time;
            ++seen;
        }
        return seen >= 30;
    }));
    ASSERT_TRUE(a.net->viewer.texture);
    EXPECT_EQ(a.net->viewer.texture->size(), (app::TextureSize{640, 360}));
    EXPECT_GT(gui.textures->count(FakeTextures::Op::Update, "remote_screen"), 10u);
    const std::uint32_t sid = a.net->view_slot->sid;
    app::send_net_cmd(a, cmd::Chat{"selam", sid});
    app::store_chat_message(a, sid, true, "selam");
    auto chat = host.net->wait<ev::ChatReceived>();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->text, "selam");
    EXPECT_EQ(app::load_chat_history(a, pc.peer_id).size(), 1u);

    // Dropping the App stops its thread promptly.
    const auto t0 = std::chrono::steady_clock::now();
    app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    EXPECT_TRUE(host.net->wait<ev::SessionEnded>());
}

}  // namespace
}  // namespace tavro::test
