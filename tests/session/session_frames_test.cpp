// Frames made by the host's own encoder, through a viewer's session: a tile that does not
// decode, and changes of screen size while the GUI still holds frames of the old size.
#include <gtest/gtest.h>

#include "session_fixture.h"
#include "tools/frame-seeds/host_frames.h"

using namespace tavro;
using namespace tavro::testing;
namespace peer = proto::peer;

namespace {

// Delivers the messages to the viewer, which holds every frame (the GUI releases none);
// true while its session stays open.
bool deliver(Pair& p, const std::vector<peer::Frame>& parts) {
    for (const auto& m : parts) p.forge(Role::Host, m);
    p.run();
    return p.vs().state == SessionState::Open;
}

std::size_t frames_shown(Pair& p) {
    return p.viewer.events_of<ev::FrameReady>().size();
}

}  // namespace

TEST(SessionFrames, ATileThatDoesNotDecodeLeavesNothingForTheNextSession) {
    HostFrames host;
    const auto first = host.next(screen_picture(1280, 720, 1));
    const auto change = host.next(screen_picture(1280, 720, 2));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(change.empty());
    const proto::Tile strip = first.front().tiles.front();  // 1280 x 64, the top row
    // One strip alone is decoded on the session's own thread, as a small change is.
    const peer::Frame lone{100, 1280, 720, {strip}};

    struct Case {
        const char* what;
        std::size_t at;     // byte of the JPEG changed, or where it is cut
        std::uint8_t flip;  // 0: cut there
    };
    // The encoder's JFIF layout: SOI, APP0 at 2, DQT at 20.
    const Case cases[] = {
        {"unknown marker", 3, 0x80},
        {"segment length", 4, 0x01},
        {"table index", 22, 0x01},
        {"cut in the tables", 100, 0},
        {"cut in the scan", strip.jpeg.size() / 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer::Frame bad = lone;
        auto& jpeg = bad.tiles.front().jpeg;
        if (c.flip)
            jpeg[c.at] ^= c.flip;
        else
            jpeg.resize(c.at);
        {
            Pair p = open_pair();
            EXPECT_FALSE(deliver(p, {bad}));
            ASSERT_FALSE(p.viewer.events_of<ev::SessionEnded>().empty());
            EXPECT_EQ(p.viewer.events_of<ev::SessionEnded>().at(0)->code, EndReason::ProtocolError);
        }
        // A new session in the same process, on the same thread: the good frames of a
        // correct host are all taken.
        Pair p = open_pair();
        EXPECT_TRUE(deliver(p, {lone}));
        EXPECT_TRUE(deliver(p, first));
        EXPECT_TRUE(deliver(p, change));
        EXPECT_EQ(frames_shown(p), 1 + first.size() + change.size());
        const auto shown = p.viewer.events_of<ev::FrameReady>();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front()->frame.tiles.at(0).rgba.size(), 1280u * 64 * 4);
    }
}

TEST(SessionFrames, AChangeOfScreenSizeIsTakenWhileFramesOfTheOldSizeAreHeld) {
    struct Case {
        std::uint32_t w1, h1, w2, h2;
    };
    for (const Case& c : {Case{5120, 2880, 1920, 1080}, Case{8192, 2048, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.w1) + "x" + std::to_string(c.h1) + " then " +
                     std::to_string(c.w2) + "x" + std::to_string(c.h2));
        Pair p = open_pair();
        HostFrames host;
        const auto before = host.next(screen_picture(c.w1, c.h1, 1));
        const auto after = host.next(screen_picture(c.w2, c.h2, 1));
        ASSERT_TRUE(deliver(p, before));
        // The GUI has not caught up yet: every frame of the old size is still held.
        EXPECT_GE(p.vs().frame_token->held_bytes(), std::uint64_t{c.w1} * c.h1 * 4);
        EXPECT_TRUE(deliver(p, after));
        EXPECT_EQ(frames_shown(p), before.size() + after.size());
        const auto shown = p.viewer.events_of<ev::FrameReady>();
        EXPECT_EQ(shown.back()->frame.width, c.w2);
        EXPECT_EQ(shown.back()->frame.height, c.h2);
        // Once the GUI catches up nothing is held and the newest frame is acknowledged.
        p.viewer.events.clear();
        EXPECT_EQ(p.vs().frame_token->held_bytes(), 0u);
        EXPECT_EQ(p.vs().frame_token->largest_held_frame(), 0u);
        p.apply(Role::Viewer, send_frame_ack(p.vs()));
        p.run();
        const auto acked = p.host.actions_of<act::FrameAcked>();
        ASSERT_FALSE(acked.empty());
        EXPECT_EQ(acked.back()->seq, after.back().seq);
    }
}
