// Frames made by the host's own encoder, through a viewer's session: a tile that does not
// decode.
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
