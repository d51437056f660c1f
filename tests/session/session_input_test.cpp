// Malformed and out-of-order messages in every state close only that session, with the
// protocol error; the limits themselves are taken.
#include <gtest/gtest.h>

#include "jpeg_fixture.h"
#include "session_fixture.h"

using namespace tavro;
using namespace tavro::testing;
using Log = std::vector<std::string>;
namespace peer = proto::peer;

namespace {

// Puts one side of a session pair into a chosen stage, gives it one bad message and checks the
// exact actions of the close; further tests do the same for raw bytes, for values at their limits
// and for peer names. at builds the pair for a stage, receiver_of says which side gets the
// message, and protocol_close_log gives the log expected from that side. The message is forged by
// the other side with its real key, so it opens correctly and is refused for its content or its
// timing. Each case needs a new pair, because a closed session ignores what comes after.
enum class Stage {
    HostAwaitingHello,
    HostAutoAccepting,
    HostAsking,
    // The last of the host stages. receiver_of compares against it, so a new host stage must stand
    // above this line and a new viewer stage below it.
    HostOpen,
    ViewerAwaitingAccept,
    ViewerOpen,
    ViewerOpenNoOffer,  // the host never offered the cursor channel
    ViewerOpenAfterFrameNoOffer,
};

Role receiver_of(Stage st) {
    // Relies on the order of the enumerators, with the host stages first.
    return st <= Stage::HostOpen ? Role::Host : Role::Viewer;
}

// Returns a pair in the wanted stage with the receiver's log empty, so that a test can compare the
// whole log with what one message causes.
Pair at(Stage st) {
    switch (st) {
        case Stage::HostAwaitingHello: {
            Pair p;
            p.step(Role::Host);    // message A -> B
            p.step(Role::Viewer);  // B -> the viewer's tag
            p.step(Role::Host);    // tag -> keys, the host's tag
            p.hold_wire = true;
            p.step(Role::Viewer);  // keys; its Hello is held back...
            p.hold_wire = false;
            // The held Hello has used up the first counter value, but the host has not seen it.
            // Without the reset the next message would be sealed with the second value, and the
            // host would refuse it for its counter and not for its content.
            p.vs().send_key->counter = 0;  // ...and something else goes in its place
            EXPECT_EQ(p.hs().state, SessionState::AwaitingHello);
            p.host.clear_logs();
            return p;
        }
        case Stage::HostAutoAccepting:
        case Stage::ViewerAwaitingAccept: {
            // With AutoAccept left unanswered both sides stop at once: the host waits for
            // accept_request and the viewer for the Accept. One pair therefore serves both stages.
            Pair p(PairOptions{.answer_auto_accept = false});
            p.run();
            EXPECT_EQ(p.hs().state, SessionState::AutoAccepting);
            EXPECT_EQ(p.vs().state, SessionState::AwaitingAccept);
            p.host.clear_logs();
            p.viewer.clear_logs();
            return p;
        }
        case Stage::HostAsking: {
            Pair p(PairOptions{.open_mode = true});
            p.run();
            p.host.clear_logs();
            return p;
        }
        case Stage::HostOpen:
        case Stage::ViewerOpen:
            return open_pair();
        case Stage::ViewerOpenNoOffer:
        case Stage::ViewerOpenAfterFrameNoOffer: {
            Pair p(PairOptions{.answer_auto_accept = false});
            p.run();
            // Must be cleared before accept_request, which would otherwise send the cursor offer
            // along with the Accept.
            p.hs().peer_cursor = false;
            p.apply(Role::Host, accept_request(p.hs(), true, true, 640, 480));
            // Forged before run, so the viewer gets the Accept first and then the frame, which is
            // what ends the time in which a Caps may come.
            if (st == Stage::ViewerOpenAfterFrameNoOffer)
                p.forge(Role::Host, peer::Frame{1, 640, 480, {}});
            p.run();
            EXPECT_EQ(p.vs().state, SessionState::Open);
            EXPECT_EQ(p.vs().caps_done, false);
            p.host.clear_logs();
            p.viewer.clear_logs();
            return p;
        }
    }
    // Not reached for the stages above, since each case returns; it gives the function a value on
    // the path after the switch.
    return Pair();
}

// The Send is the Bye to the peer and comes before the teardown. What lies between depends on what
// the user has been told: nothing on a host that has not asked anyone, ConnectFailed on a viewer
// that is still connecting, SessionEnded otherwise.
Log protocol_close_log(Stage st) {
    switch (st) {
        case Stage::HostAwaitingHello:
        case Stage::HostAutoAccepting:
            return {"Send", "Teardown(close)"};
        case Stage::ViewerAwaitingAccept:
            return {"Send", "ConnectFailed(8)", "Teardown(close)"};
        // HostAsking belongs here too: IncomingRequest has already been raised, so the host's user
        // must hear that the request is over.
        default:
            return {"Send", "SessionEnded(4)", "Teardown(close)"};
    }
}

// The tile says 64 x 64 whatever the JPEG measures, so jw and jh can be made to disagree with it,
// while x and y can push it over the edge of the 640 x 480 frame.
proto::PeerMsg tile_frame(std::uint16_t x, std::uint16_t y, int jw, int jh) {
    peer::Frame f{7, 640, 480, {}};
    f.tiles.push_back(proto::Tile{x, y, 64, 64, make_jpeg(jw, jh)});
    return f;
}

}  // namespace

TEST(SessionInput, BadMessagesCloseWithProtocolError) {
    using S = Stage;
    struct Case {
        const char* what;
        Stage stage;
        proto::PeerMsg msg;
    };
    // The two bytes after the x are the flag suffix that split_name_flags takes off, here with
    // flags 1. The message itself is well formed, so only its timing or direction is wrong.
    const peer::Hello hello{1, "x\x01\x11", 1};
    // Several cases lie one step past a limit: 8192 x 2049 is one row more than the largest
    // screen, a tile at x = 577 ends at 641 in a frame of 640, a cursor may be 128 wide but not
    // 129, and in an image 2 wide the hot spot may be 0 or 1 but not 2. The two Caps cases on open
    // sessions fail because open_pair has already finished that exchange.
    const Case cases[] = {
        {"Hello version 2", S::HostAwaitingHello, peer::Hello{2, "x", 1}},
        {"chat before Hello", S::HostAwaitingHello, peer::Chat{"hi"}},
        {"input before Hello", S::HostAwaitingHello, peer::MouseMove{1, 1}},
        {"second Hello", S::HostAutoAccepting, hello},
        {"input before Accept", S::HostAutoAccepting, peer::Key{30, false, true}},
        {"button while asking", S::HostAsking, peer::MouseButton{0, true}},
        {"ack while asking", S::HostAsking, peer::FrameAck{1}},
        {"Hello when open", S::HostOpen, hello},
        {"Caps twice", S::HostOpen, peer::Caps{1}},
        {"Accept to a host", S::HostOpen, peer::Accept{true, 1, 10, 10}},
        {"Frame to a host", S::HostOpen, peer::Frame{1, 10, 10, {}}},
        {"cursor to a host", S::HostOpen, peer::CursorPos{1, 1, true, 0}},
        {"zero-width screen", S::ViewerAwaitingAccept, peer::Accept{true, 1, 0, 720}},
        {"oversized screen", S::ViewerAwaitingAccept, peer::Accept{true, 1, 8192, 2049}},
        {"frame before Accept", S::ViewerAwaitingAccept, peer::Frame{1, 10, 10, {}}},
        {"Caps before Accept", S::ViewerAwaitingAccept, peer::Caps{1}},
        {"chat before Accept", S::ViewerAwaitingAccept, peer::Chat{"hi"}},
        {"Hello to a viewer", S::ViewerOpen, hello},
        {"ack to a viewer", S::ViewerOpen, peer::FrameAck{3}},
        {"input to a viewer", S::ViewerOpen, peer::MouseMove{5, 5}},
        {"second Accept", S::ViewerOpen, peer::Accept{true, 1, 640, 480}},
        {"second Caps", S::ViewerOpen, peer::Caps{1}},
        {"tile outside the frame", S::ViewerOpen, tile_frame(640 - 63, 0, 64, 64)},
        {"JPEG smaller than its tile", S::ViewerOpen, tile_frame(0, 0, 64, 32)},
        {"JPEG larger than its tile", S::ViewerOpen, tile_frame(0, 0, 128, 64)},
        {"frame of zero width", S::ViewerOpen, peer::Frame{1, 0, 480, {}}},
        {"cursor image too wide", S::ViewerOpen,
         peer::CursorShape{1, 129, 1, 0, 0, Bytes(129 * 4, 255)}},
        {"cursor hot spot outside", S::ViewerOpen,
         peer::CursorShape{1, 2, 2, 2, 0, Bytes(16, 255)}},
        {"cursor without the feature", S::ViewerOpenNoOffer, peer::CursorPos{1, 1, true, 0}},
        {"cursor image without the feature", S::ViewerOpenNoOffer,
         peer::CursorShape{1, 1, 1, 0, 0, Bytes(4, 255)}},
        {"Caps after the first frame", S::ViewerOpenAfterFrameNoOffer, peer::Caps{1}},
    };
    for (const Case& c : cases) {
        Pair p = at(c.stage);
        const Role to = receiver_of(c.stage);
        const Role from = to == Role::Host ? Role::Viewer : Role::Host;
        p.forge(from, c.msg);
        // One step delivers just this message, so the log compared below holds nothing but its
        // effects.
        p.step(to);
        EXPECT_EQ(p.side(to).log, protocol_close_log(c.stage)) << c.what;
        // Only this session ends; the peer hears a Bye (protocol) and closes too.
        p.run();
        EXPECT_EQ(p.side(from).s.state, SessionState::Closed) << c.what;
    }
}

TEST(SessionInput, UnopenableBytesCloseWithProtocolError) {
    for (Stage st :
         {Stage::HostAsking, Stage::HostOpen, Stage::ViewerAwaitingAccept, Stage::ViewerOpen}) {
        // From no bytes at all to 40, so both input too short to hold a seal and longer input that
        // fails to open are covered.
        for (const Bytes& raw :
             {Bytes{}, Bytes{0x10}, Bytes(24, 0x10), Bytes(40, 0x10), Bytes{1, 2, 3, 4}}) {
            Pair p = at(st);
            const Role to = receiver_of(st);
            // Given straight to the session, because forge would seal the bytes and so make them
            // valid to open.
            p.apply(to, session_on_message(p.side(to).s, p.now(), raw));
            EXPECT_EQ(p.side(to).log, protocol_close_log(st)) << static_cast<int>(st);
        }
    }
    // An undecodable plaintext under a valid seal (the frame counts as received).
    Pair p = open_pair();
    SessionActions acts;
    // A reference, so the seal uses the session's own counter, the value the viewer expects next.
    // The message then opens, and the refusal comes from decoding its content.
    proto::SealKey& k = *p.hs().send_key;
    auto sealed = proto::seal_frame(k, Bytes{0x0D});  // tag 13 does not exist
    ASSERT_TRUE(sealed.ok());
    p.apply(Role::Viewer, session_on_message(p.vs(), p.now(), *sealed));
    EXPECT_EQ(p.viewer.log, protocol_close_log(Stage::ViewerOpen));
}

TEST(SessionInput, AwaitingModeRefusesAnythingButTheTwoRequests) {
    for (const Bytes& first : {Bytes{}, Bytes{2}, Bytes{3, 0}, Bytes{0x10}, Bytes{9, 9}}) {
        Session s = make_host_session(5, MonoTime{}, true, std::string("111222"));
        auto acts = session_on_message(s, MonoTime{}, first);
        // The close is the single action: before pairing there are no keys, so no Bye can be
        // sealed.
        ASSERT_EQ(acts.size(), 1u);
        EXPECT_EQ(describe(acts[0]), "Teardown(close)");
    }
    // A request of the right type with a malformed body is refused by the pairing step.
    Session s = make_host_session(5, MonoTime{}, true, std::string("111222"));
    // The leading 1 selects the password request, and the two bytes after it are too few for its
    // body. Only the last action is checked, so the test does not fix what may come before it.
    auto acts = session_on_message(s, MonoTime{}, Bytes{1, 0x41, 0x00});
    EXPECT_EQ(s.state, SessionState::Closed);
    EXPECT_EQ(describe(acts.back()), "Teardown(close)");
    Session o = make_host_session(6, MonoTime{}, true, std::nullopt);
    auto oacts = session_on_message(o, MonoTime{}, Bytes{4, 0x41});
    // OpenPending comes out before the body is looked at, so a malformed open request gives two
    // actions where the password request is checked only for its last.
    ASSERT_EQ(oacts.size(), 2u);
    EXPECT_EQ(describe(oacts[0]), "OpenPending");
    EXPECT_EQ(describe(oacts[1]), "Teardown(close)");
}

TEST(SessionInput, LimitsThemselvesAreTaken) {
    {
        Pair p = at(Stage::ViewerAwaitingAccept);
        p.forge(Role::Host, peer::Accept{true, 1, 8192, 2048});
        p.step(Role::Viewer);
        EXPECT_EQ(p.vs().state, SessionState::Open);
        // There is no Send here: one step delivers the Accept alone, and the viewer sends its Caps
        // only in answer to the host's.
        EXPECT_EQ(p.viewer.log, (Log{"Progress(3)", "StreamStarted(viewer)"}));
    }
    {
        Pair p = at(Stage::ViewerAwaitingAccept);
        p.forge(Role::Host, peer::Accept{false, 1, 8192, 2048});
        p.step(Role::Viewer);
        // A refusal ends the attempt without a Send, whereas the Bye in the next block is answered
        // by one before ConnectFailed.
        EXPECT_EQ(p.viewer.log, (Log{"ConnectFailed(5)", "Teardown(close)"}));
    }
    {
        Pair p = at(Stage::ViewerAwaitingAccept);
        p.forge(Role::Host, peer::Bye{2});  // the host gave up waiting for its user
        p.step(Role::Viewer);
        EXPECT_EQ(p.viewer.log, (Log{"Send", "ConnectFailed(6)", "Teardown(close)"}));
    }
    {
        Pair p = open_pair();
        p.forge(Role::Host, peer::CursorShape{9, 128, 128, 127, 127, Bytes(128 * 128 * 4, 1)});
        p.forge(Role::Host, peer::CursorPos{65535, 0, true, 9});
        // Placed at 576, 416, so the tile ends exactly at the edges 640 and 480.
        p.forge(Role::Host, tile_frame(640 - 64, 480 - 64, 64, 64));
        p.forge(Role::Host, peer::Bye{200});  // any reason byte is a plain goodbye
        p.run();
        // The one Send is the acknowledgement of frame 7, so an open viewer closes on a Bye
        // without answering it.
        EXPECT_EQ(p.viewer.log, (Log{"CursorShape", "CursorPos", "FrameReady(7)", "Send",
                                     "SessionEnded(0)", "Teardown(close)"}));
        auto shape = p.viewer.events_of<ev::CursorShape>().at(0);
        EXPECT_EQ(shape->w, 128);
        EXPECT_EQ(shape->hot_y, 127);
        EXPECT_EQ(shape->rgba.size(), 128u * 128 * 4);
        auto pos = p.viewer.events_of<ev::CursorPos>().at(0);
        EXPECT_TRUE(pos->visible);
        // The position is passed on unchanged, even at the top of its 16-bit range, and shape 9 is
        // the image sent just before it.
        EXPECT_EQ(pos->x, 65535);
        EXPECT_EQ(pos->shape, 9u);
    }
    {
        // Without an offer, the viewer still answers a Caps that comes before any frame.
        Pair p = at(Stage::ViewerOpenNoOffer);
        p.forge(Role::Host, peer::Caps{0xFF});
        p.step(Role::Viewer);
        EXPECT_EQ(p.viewer.log, (Log{"Send", "PeerCaps(1)"}));
        // Eight bits were offered and only the one the viewer knows is kept, so a host with more
        // features still works with this viewer.
        EXPECT_EQ(p.vs().cursor_features, 1u);
    }
}

TEST(SessionInput, PeerNamesAreSplitAndCleaned) {
    struct Split {
        std::string in, name;
        int flags;
    };
    // The suffix counts only at the very end and only as byte 1 followed by 0x10 to 0x1F, whose
    // low four bits are the flags: 0x11 gives 1 and 0x1F gives 15. Anything else stays in the
    // name. In the case with two suffixes just the last is taken off, and its 0x10 gives flags 0.
    for (const Split& c : {Split{"abc\x01\x11", "abc", 1}, Split{"abc\x01", "abc\x01", 0},
                           Split{"abc\x01\x11z", "abc\x01\x11z", 0}, Split{"a\x01\x1F", "a", 15},
                           Split{"a\x01\x0F", "a\x01\x0F", 0},
                           Split{"x\x01\x12y\x01\x10", "x\x01\x12y", 0}, Split{"", "", 0}}) {
        auto [name, flags] = split_name_flags(c.in);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(flags, c.flags);
    }
    struct Clean {
        std::string in, out;
    };
    const std::string hundred(100, 'a');
    // The cases fix the order of the steps. Hidden characters go first: 63 letters, a control and
    // cd leave 63 letters and c, so the control takes no place among the 64. Then comes the cut to
    // 64, then the trim, so 64 spaces before an x leave nothing. An empty result becomes a
    // question mark.
    for (const Clean& c : {
             // Literals are split wherever a letter from a to f follows a hex escape, which would
             // otherwise take it in as another digit.
             Clean{"  Ay\xC5\x9F"
                   "e  ",
                   "Ay\xC5\x9F"
                   "e"},
             Clean{" \t\x01\x7F \xC2\x85 ", "?"},  // spaces and controls only
             Clean{hundred, std::string(64, 'a')},
             Clean{"ev\xE2\x80\xAEil", "evil"},  // right-to-left override
             Clean{"a\xE2\x81\xA6"
                   "b\xE2\x81\xA9"
                   "c",
                   "abc"},  // isolates
             Clean{"a\xC2\x9F"
                   "b",
                   "ab"},  // C1 control
             Clean{std::string(63, 'b') + "\x01" + "cd", std::string(63, 'b') + "c"},
             Clean{std::string(64, ' ') + "x", "?"},  // the cut comes before the trim
         })
        EXPECT_EQ(sanitize_peer_name(c.in), c.out) << c.in;
    // Every invisible character that changes how a name reads is dropped, wherever it
    // stands: marks, zero-width characters, the byte-order mark, separators, tags.
    for (const char* hidden : {"\xE2\x80\x8E", "\xE2\x80\x8F", "\xD8\x9C", "\xE2\x80\x8B",
                               "\xE2\x80\x8C", "\xE2\x80\x8D", "\xE2\x81\xA0", "\xEF\xBB\xBF",
                               "\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\xAD", "\xF3\xA0\x80\x81"})
        EXPECT_EQ(sanitize_peer_name(std::string(hidden) + "Al" + hidden + "i" + hidden), "Ali")
            << hidden;
}
