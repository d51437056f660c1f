// Two sessions back to back: pairing in both modes, the open session's traffic and pacing.
#include <gtest/gtest.h>

#include <map>

#include "jpeg_fixture.h"
#include "session_fixture.h"

using namespace tavro;
using namespace tavro::testing;
using Log = std::vector<std::string>;
namespace peer = proto::peer;

namespace {

// Drives a host session and a viewer session against each other through the Pair fixture and
// checks the order of their actions, their state and the events they raise. The send functions
// return actions and send nothing themselves: apply hands those actions to one side, and run then
// lets the messages reach the other. forge sends a message without the checks of the send
// functions, so the receiver's own limits can be tested. The FrameReady events kept in
// p.viewer.events stand for the frames the GUI holds; they share the session's frame token, so
// erasing an event releases its frame.
proto::PeerMsg frame_msg(std::uint32_t seq, int tiles = 1) {
    // Encoded once and copied into each tile. Its 64 x 64 pixels must match the size given in the
    // tile, or the viewer would close the session.
    static const auto jpeg = make_jpeg(64, 64);
    peer::Frame f{seq, 640, 480, {}};
    // The tiles stand side by side in the top row, so at most ten fit the width of 640: the tenth
    // covers 576 to 639. With 0 tiles the frame is empty, which the viewer still takes and counts
    // as held.
    for (int i = 0; i < tiles; ++i)
        f.tiles.push_back(proto::Tile{static_cast<std::uint16_t>(64 * i), 0, 64, 64, jpeg});
    return f;
}

}  // namespace

TEST(SessionFlow, PasswordModePairsAcceptsAndExchangesCaps) {
    Pair p;
    p.run();
    // The viewer's last pairing step: keys agreed, Hello sealed, Hello sent.
    EXPECT_EQ(p.viewer.log, (Log{"Send", "Progress(1)", "Send", "Progress(2)", "Progress(3)",
                                 "StreamStarted(viewer)", "Send", "PeerCaps(1)"}));
    // Host: its reply, its tag, then Accept and the cursor offer.
    EXPECT_EQ(p.host.log, (Log{"Send", "Send", "AutoAccept", "Send", "Send", "StreamStarted(host)",
                               "PeerCaps(1)"}));
    EXPECT_EQ(p.hs().state, SessionState::Open);
    EXPECT_EQ(p.vs().state, SessionState::Open);
    EXPECT_EQ(p.hs().mode, SessionMode::Password);
    EXPECT_FALSE(p.hs().sas);
    EXPECT_FALSE(p.vs().sas);
    // The literal is split because a hex escape takes in all hex digits that follow it: joined,
    // \x9F and the letter e would be read as one escape.
    EXPECT_EQ(p.hs().name,
              "Ay\xC5\x9F"
              "e");
    EXPECT_TRUE(p.hs().peer_cursor);
    EXPECT_TRUE(p.hs().control);
    EXPECT_TRUE(p.vs().control);
    EXPECT_EQ(p.hs().cursor_features, 1u);
    EXPECT_EQ(p.vs().cursor_features, 1u);
    EXPECT_TRUE(p.hs().caps_done);
    // The host's own cursor offer does not set this flag; on the host the finished exchange shows
    // in caps_done.
    EXPECT_FALSE(p.hs().caps_sent);
    EXPECT_FALSE(p.hs().pairing);
    auto started = p.viewer.actions_of<act::StreamStarted>();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]->width, 1280u);
    EXPECT_EQ(started[0]->height, 720u);
    EXPECT_TRUE(started[0]->control);
    // With a password the host raises AutoAccept where open mode raises IncomingRequest, so no
    // user is asked. The session goes on once accept_request has been applied, which the fixture
    // does here by default.
    auto aa = p.host.actions_of<act::AutoAccept>();
    ASSERT_EQ(aa.size(), 1u);
    EXPECT_EQ(aa[0]->name,
              "Ay\xC5\x9F"
              "e");
    EXPECT_TRUE(aa[0]->want_control);
}

TEST(SessionFlow, OpenModeAsksTheHostUserWithTheSameCheckCode) {
    // The host has no password at all, which shows that open mode does not depend on one.
    Pair p(PairOptions{.open_mode = true, .host_password = std::nullopt});
    p.run();
    // The viewer stops at Progress(2), with its Hello sent. Progress(3) and StreamStarted need the
    // host's Accept, which waits for the user.
    EXPECT_EQ(p.viewer.log, (Log{"Send", "Progress(1)", "Sas", "Send", "Progress(2)"}));
    EXPECT_EQ(p.host.log, (Log{"OpenPending", "Send", "Send", "IncomingRequest"}));
    auto sas = p.viewer.events_of<ev::Sas>();
    auto req = p.host.events_of<ev::IncomingRequest>();
    ASSERT_EQ(sas.size(), 1u);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(sas[0]->text.size(), 4u);
    // Both users see this code and can compare it, so the two ends must derive the same text from
    // one pairing.
    EXPECT_EQ(sas[0]->text, req[0]->sas);
    EXPECT_EQ(req[0]->sid, Pair::kSid);
    EXPECT_TRUE(req[0]->want_control);
    EXPECT_EQ(req[0]->name,
              "Ay\xC5\x9F"
              "e");
    EXPECT_EQ(p.hs().state, SessionState::Asking);
    EXPECT_EQ(p.hs().deadline, p.now() + std::chrono::seconds(120));
    // The viewer waits ten seconds longer than the host, which leaves time for the host's answer,
    // or its Bye when it gives up, to arrive before the viewer's own deadline.
    EXPECT_EQ(p.vs().deadline, p.now() + std::chrono::seconds(130));

    // The host user lets the viewer watch only.
    p.apply(Role::Host, accept_request(p.hs(), true, false, 800, 600));
    p.run();
    EXPECT_EQ(p.vs().state, SessionState::Open);
    // The viewer asked for control, as want_control showed above, but the host's answer decides:
    // the third argument of accept_request was false, and both ends must agree on that.
    EXPECT_FALSE(p.vs().control);
    EXPECT_FALSE(p.hs().control);
    auto started = p.viewer.actions_of<act::StreamStarted>();
    ASSERT_EQ(started.size(), 1u);
    // The size comes from the host's answer, here the 800 x 600 given to accept_request.
    EXPECT_EQ(started[0]->width, 800u);
    EXPECT_FALSE(started[0]->control);
}

TEST(SessionFlow, WrongPasswordFailsAtTheHostsCheck) {
    // Only the viewer's password is changed; the host keeps the one from the fixture, so the two
    // differ.
    Pair p(PairOptions{.viewer_password = "123457"});
    p.run();
    // Host: its reply, then the close without Bye or event.
    EXPECT_EQ(p.host.log, (Log{"Send", "Teardown(close,wrong)"}));
    EXPECT_EQ(p.viewer.log, (Log{"Send", "ConnectFailed(4)", "Teardown(-)"}));
    // The viewer's single Send was its tag. The host can compare passwords only once that tag
    // arrives, so the failure comes one step later than the refusals in the next test.
    EXPECT_TRUE(p.vs().tag_sent);
}

TEST(SessionFlow, RequestsTheHostCannotTakeReachTheViewerAsRelayCloses) {
    struct Case {
        const char* what;
        PairOptions opt;
        ConnectError seen;
    };
    // In the last two cases the viewer sees the same error, so it cannot tell a host without a
    // password from one whose password is unusable, here because of a letter among the digits.
    const Case cases[] = {
        {"passwordless refused", PairOptions{.open_mode = true, .open_allowed = false},
         ConnectError::OpenRefused},
        {"host without password", PairOptions{.host_password = std::nullopt}, ConnectError::Busy},
        {"host password unusable", PairOptions{.host_password = std::string("12a456")},
         ConnectError::Busy},
    };
    for (const Case& c : cases) {
        Pair p(c.opt);
        p.run();
        // A single entry means that the host closes on the first message, with no reply, no event
        // and no OpenPending.
        EXPECT_EQ(p.host.log, (Log{"Teardown(close)"})) << c.what;
        EXPECT_EQ(
            p.viewer.log,
            (Log{"ConnectFailed(" + std::to_string(static_cast<int>(c.seen)) + ")", "Teardown(-)"}))
            << c.what;
    }
}

TEST(SessionFlow, ChatBothWaysWithinLimits) {
    Pair p = open_pair();
    p.apply(Role::Viewer, send_chat_text(p.vs(), "merhaba"));
    p.apply(Role::Host, send_chat_text(p.hs(), std::string(4096, 'x')));
    // The sender's own check: one byte over 4096, or no text at all, gives no actions, so there is
    // nothing to apply. The forged message further down goes round this check to reach the one in
    // the receiver.
    EXPECT_TRUE(send_chat_text(p.hs(), std::string(4097, 'x')).empty());
    EXPECT_TRUE(send_chat_text(p.vs(), "").empty());
    p.run();
    auto at_host = p.host.events_of<ev::ChatReceived>();
    auto at_viewer = p.viewer.events_of<ev::ChatReceived>();
    ASSERT_EQ(at_host.size(), 1u);
    ASSERT_EQ(at_viewer.size(), 1u);
    EXPECT_EQ(at_host[0]->text, "merhaba");
    EXPECT_EQ(at_viewer[0]->text.size(), 4096u);

    // A peer that sends more than the limit is cut off.
    p.forge(Role::Viewer, peer::Chat{std::string(4097, 'y')});
    p.run();
    EXPECT_EQ(p.host.log.back(), "Teardown(close)");
    // The side that finds the error reports ProtocolError. The other side learns of it from the
    // message sent before the close and reports PeerEnded, although its own message was the cause.
    EXPECT_EQ(p.host.events_of<ev::SessionEnded>().at(0)->code, EndReason::ProtocolError);
    EXPECT_EQ(p.viewer.events_of<ev::SessionEnded>().at(0)->code, EndReason::PeerEnded);
}

TEST(SessionFlow, InputReachesTheHostOnlyWithControl) {
    // One item of each kind, with edge values: the largest 16-bit coordinate, the highest button
    // that is accepted, and a negative wheel step.
    const proto::RemoteInput items[] = {
        proto::input::MouseMove{100, 65535}, proto::input::MouseButton{2, 1},
        proto::input::Wheel{-120, 240}, proto::input::Key{1, 0, 0x1D}};
    Pair p = open_pair();
    for (const auto& in : items) p.apply(Role::Viewer, send_remote_input(p.vs(), in));
    p.run();
    auto injected = p.host.actions_of<act::Inject>();
    ASSERT_EQ(injected.size(), 4u);
    // The order counts as well as the values, since a button press injected before its mouse move
    // would land in the wrong place.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(injected[i]->input, items[i]);

    // Buttons beyond middle are dropped without closing.
    p.forge(Role::Viewer, peer::MouseButton{3, true});
    p.run();
    // The actions of the first part are still recorded, so an unchanged count of 4 means that
    // nothing was injected for button 3.
    EXPECT_EQ(p.host.actions_of<act::Inject>().size(), 4u);
    EXPECT_EQ(p.hs().state, SessionState::Open);

    // A view-only viewer sends nothing; forged input is ignored by the host.
    Pair q = open_pair(PairOptions{.want_control = false});
    EXPECT_FALSE(q.vs().control);
    // Control is checked at both ends: here the viewer's send function gives no actions, and below
    // the host ignores a key that arrives all the same.
    EXPECT_TRUE(send_remote_input(q.vs(), items[0]).empty());
    q.forge(Role::Viewer, peer::Key{0x1E, false, true});
    q.run();
    EXPECT_TRUE(q.host.actions_of<act::Inject>().empty());
    EXPECT_EQ(q.hs().state, SessionState::Open);
}

TEST(SessionFlow, FramesArePacedByTheGuiReleasingThem) {
    Pair p = open_pair();
    p.forge(Role::Host, frame_msg(1, 2));
    p.run();
    // The first frame is acknowledged at once, while the GUI still holds it, because it is the
    // only one held.
    ASSERT_EQ(p.viewer.log, (Log{"FrameReady(1)", "Send"}));
    EXPECT_EQ(p.host.log, (Log{"Send", "FrameAcked(1)"}));
    {
        auto f = p.viewer.events_of<ev::FrameReady>().at(0);
        EXPECT_EQ(f->sid, Pair::kSid);
        EXPECT_EQ(f->frame.tiles.size(), 2u);
        EXPECT_EQ(f->frame.token.get(), p.vs().frame_token.get());
    }
    // The count covers frames outside the session. The session's own reference to the token is
    // left out, which is why the count can fall to 0 at the end.
    EXPECT_EQ(p.vs().frame_token->count(), 1u);

    // Frame 2 while the GUI still holds frame 1: its acknowledgement waits.
    p.forge(Role::Host, frame_msg(2, 0));
    p.run();
    EXPECT_EQ(p.vs().frame_token->count(), 2u);
    EXPECT_EQ(p.host.actions_of<act::FrameAcked>().size(), 1u);
    EXPECT_TRUE(p.vs().ack_pending);
    // An acknowledgement may go out while at most one frame is held. With frames 1 and 2 held the
    // count is 2, so the call gives nothing and ack_pending stays set; after frame 1 is dropped
    // the count is 1 and the same call succeeds.
    EXPECT_TRUE(send_frame_ack(p.vs()).empty());

    p.viewer.events.erase(p.viewer.events.begin());  // the GUI drops frame 1
    EXPECT_EQ(p.vs().frame_token->count(), 1u);
    p.apply(Role::Viewer, send_frame_ack(p.vs()));
    EXPECT_TRUE(send_frame_ack(p.vs()).empty());  // owed once
    p.run();
    auto acked = p.host.actions_of<act::FrameAcked>();
    ASSERT_EQ(acked.size(), 2u);
    EXPECT_EQ(acked[1]->seq, 2u);
    p.viewer.events.clear();
    EXPECT_EQ(p.vs().frame_token->count(), 0u);
}

namespace {

// A 512 x 512 screen in tiles of `tile` pixels, `per_message` tiles to a message: one
// frame as a host splits it, `seq` onwards.
std::vector<proto::PeerMsg> split_frame(std::uint32_t& seq, int tile, int per_message) {
    // One JPEG for each tile size, encoded on first use and kept for later calls, because the
    // loops below ask for the same few sizes many times.
    static std::map<int, std::vector<std::uint8_t>> jpegs;
    auto& jpeg = jpegs[tile];
    if (jpeg.empty()) jpeg = make_jpeg(tile, tile);
    std::vector<proto::PeerMsg> out;
    peer::Frame f{seq, 512, 512, {}};
    for (int y = 0; y < 512; y += tile)
        for (int x = 0; x < 512; x += tile) {
            f.tiles.push_back(proto::Tile{
                static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                static_cast<std::uint16_t>(tile), static_cast<std::uint16_t>(tile), jpeg});
            // Only full messages are put out, so per_message must divide the number of tiles, and
            // tile must divide 512. With 64 and 4 there are 8 x 8 = 64 tiles in 16 messages; with
            // 256 and 4 there is one message.
            if (static_cast<int>(f.tiles.size()) == per_message) {
                out.push_back(std::move(f));
                // Each message has its own number. After the last one the new empty frame is
                // dropped, but seq has already moved on: a call that starts at 1 and makes 16
                // messages leaves 17 for the next call.
                f = peer::Frame{++seq, 512, 512, {}};
            }
        }
    return out;
}

}  // namespace

TEST(SessionFlow, AStalledGuiHoldsWhatAHostWithinItsWindowSends) {
    // The GUI releases nothing (minimised): the viewer acknowledges the first message only,
    // and a host with a window of two whole frames, each split into 16 messages, sends the
    // rest of the first frame and two more before it waits.
    Pair p = open_pair();
    std::uint32_t seq = 1;
    for (int frame = 0; frame < 3; ++frame)
        for (const auto& m : split_frame(seq, 64, 4)) p.forge(Role::Host, m);
    p.run();
    EXPECT_EQ(p.vs().state, SessionState::Open);
    EXPECT_EQ(p.viewer.events_of<ev::FrameReady>().size(), 48u);
    // Held frames are charged for their decoded pixels at 4 bytes each. A message of four 64 x 64
    // tiles costs 64 KiB, so 48 of them come to 3 MiB, far below the limit.
    EXPECT_EQ(p.vs().frame_token->held_bytes(), 3u * 512 * 512 * 4);
    EXPECT_EQ(p.host.actions_of<act::FrameAcked>().size(), 1u);
    // Once the GUI catches up the last one is acknowledged and nothing is held.
    p.viewer.events.clear();
    EXPECT_EQ(p.vs().frame_token->held_bytes(), 0u);
    p.apply(Role::Viewer, send_frame_ack(p.vs()));
    p.run();
    ASSERT_EQ(p.host.actions_of<act::FrameAcked>().size(), 2u);
    // One acknowledgement stands for all the messages since the first: it carries the newest
    // number, 3 x 16 = 48, and messages 2 to 47 get none of their own.
    EXPECT_EQ(p.host.actions_of<act::FrameAcked>()[1]->seq, 48u);
}

TEST(SessionFlow, AHostIgnoringAcknowledgementsIsCutOff) {
    struct Case {
        const char* what;
        int tile, per_message;  // 0 tiles: empty frames
        std::size_t taken;      // messages held before the viewer closes
    } cases[] = {
        // Whole 1 MiB frames: 64 MiB are held, the next frame passes the limit.
        {"whole frames", 256, 4, 64},
        // Empty frames count 4 KiB each.
        {"empty frames", 0, 0, (64u << 20) / 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p = open_pair();
        std::uint32_t seq = 1;
        // The second condition ends the loop one frame past the expected count, so a viewer that
        // enforced no limit would fail the test and not keep it running for ever.
        while (p.vs().state == SessionState::Open &&
               p.viewer.events_of<ev::FrameReady>().size() <= c.taken) {
            // Empty frames are built here because split_frame steps by the tile size and would not
            // end with 0.
            if (c.tile == 0)
                p.forge(Role::Host, peer::Frame{seq++, 512, 512, {}});
            else
                for (const auto& m : split_frame(seq, c.tile, c.per_message))
                    p.forge(Role::Host, m);
            p.run();
        }
        // The refused message raises no FrameReady, so the count stops at exactly 64 whole frames,
        // or 64 MiB / 4 KiB = 16384 empty ones.
        EXPECT_EQ(p.viewer.events_of<ev::FrameReady>().size(), c.taken);
        EXPECT_EQ(p.vs().state, SessionState::Closed);
        ASSERT_FALSE(p.viewer.events_of<ev::SessionEnded>().empty());
        EXPECT_EQ(p.viewer.events_of<ev::SessionEnded>().at(0)->code, EndReason::ProtocolError);
        EXPECT_EQ(p.host.events_of<ev::SessionEnded>().at(0)->code, EndReason::PeerEnded);
        // Frames the GUI still holds outlive the session's close.
        p.viewer.events.clear();
        EXPECT_EQ(p.vs().frame_token->count(), 0u);
        EXPECT_EQ(p.vs().frame_token->held_bytes(), 0u);
    }
}

TEST(SessionFlow, AHeldFrameOfALargerSizeWidensTheLimitOnlyWhileItIsHeld) {
    // An empty 4096 x 2048 frame held: four frames of that size (128 MiB) may be held, and
    // a host flooding 1 MiB frames of 512 x 512 is cut off there, not before; released,
    // the 64 MiB of the smaller frames apply again.
    const std::uint64_t limit = 4ull * 4096 * 2048 * 4;
    for (bool released : {false, true}) {
        SCOPED_TRACE(released ? "released" : "held");
        Pair p = open_pair();
        p.forge(Role::Host, peer::Frame{1, 4096, 2048, {}});
        p.run();
        ASSERT_EQ(p.viewer.events_of<ev::FrameReady>().size(), 1u);
        if (released) p.viewer.events.clear();
        // Number 1 was used by the large frame.
        std::uint32_t seq = 2;
        std::size_t taken = 0;
        while (p.vs().state == SessionState::Open) {
            for (const auto& m : split_frame(seq, 256, 4)) p.forge(Role::Host, m);
            p.run();
            // The message that closes the session was not taken, so it must not be counted.
            if (p.vs().state == SessionState::Open) ++taken;
        }
        // The large frame holds no tiles but still costs the minimum charge. That leaves slightly
        // less than 128 MiB, so 127 whole frames of 1 MiB fit and the 128th passes the limit.
        const std::size_t expected = released ? 64 : (limit - kMinHeldFrameCharge) / (1u << 20);
        EXPECT_EQ(taken, expected);
        ASSERT_FALSE(p.viewer.events_of<ev::SessionEnded>().empty());
        EXPECT_EQ(p.viewer.events_of<ev::SessionEnded>().at(0)->code, EndReason::ProtocolError);
        p.viewer.events.clear();
        EXPECT_EQ(p.vs().frame_token->held_bytes(), 0u);
    }
}

TEST(SessionFlow, TamperedReplayedAndReorderedFramesCloseTheSession) {
    enum class Fault { FlipLastByte, Replay, Reorder, WrongSession };
    for (Fault fault : {Fault::FlipLastByte, Fault::Replay, Fault::Reorder, Fault::WrongSession}) {
        Pair p = open_pair();
        // Keeps the sealed messages in p.host.sent and off the wire, so the test can change or
        // reorder them and deliver them by hand.
        p.hold_wire = true;
        p.forge(Role::Host, peer::Chat{"one"});
        p.forge(Role::Host, peer::Chat{"two"});
        const Bytes a = p.host.sent.at(0), b = p.host.sent.at(1);
        std::vector<Bytes> deliver;
        switch (fault) {
            case Fault::FlipLastByte: {
                Bytes bad = a;
                bad.back() ^= 1;
                deliver = {bad};
                break;
            }
            case Fault::Replay:
                deliver = {a, a};
                break;
            case Fault::Reorder:
                deliver = {b, a};
                break;
            case Fault::WrongSession: {
                // The same key under another session id (other associated data).
                Session other = make_host_session(Pair::kSid + 1, p.now(), false, {});
                other.state = SessionState::Open;
                // Only the key itself is taken over; the session id given here goes into the seal,
                // so the viewer cannot open the message under its own id.
                other.send_key.emplace(p.hs().send_key->key, Pair::kSid + 1);
                SessionActions acts;
                ASSERT_TRUE(send_sealed(other, peer::Chat{"x"}, acts));
                deliver = {std::get<act::SendRelay>(acts.at(0)).bytes};
                break;
            }
        }
        // Delivery goes on after a refusal. With Reorder the first message already closes the
        // session, and the second must be ignored, or there would be two SessionEnded events.
        for (const Bytes& m : deliver)
            p.apply(Role::Viewer, session_on_message(p.vs(), p.now(), m));
        EXPECT_EQ(p.vs().state, SessionState::Closed) << static_cast<int>(fault);
        auto ended = p.viewer.events_of<ev::SessionEnded>();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0]->code, EndReason::ProtocolError);
        EXPECT_EQ(p.viewer.log.back(), "Teardown(close)");
        // A replayed message is valid the first time, so its Chat comes before the close. In the
        // other cases the first delivery fails and the log begins with the Send of the close.
        EXPECT_EQ(p.viewer.log.front(), fault == Fault::Replay ? "Chat" : "Send");
    }
}

TEST(SessionFlow, ClosedSessionIgnoresEverything) {
    Pair p = open_pair();
    p.apply(Role::Viewer, session_close(p.vs(), CloseKind::HangUp));
    for (const Bytes& m : {Bytes{}, Bytes{0x10}, Bytes{1, 2, 3}, Bytes(40, 0x10)})
        EXPECT_TRUE(session_on_message(p.vs(), p.now(), m).empty());
    // Closing again gives no actions, so the first reason stands and the peer is not told twice.
    EXPECT_TRUE(session_close(p.vs(), CloseKind::ProtocolError).empty());
    EXPECT_TRUE(send_chat_text(p.vs(), "late").empty());
    // run has not been called since the viewer hung up, so the host is still open here.
    EXPECT_TRUE(accept_request(p.hs(), true, true, 10, 10).empty());  // host open, not asking
}
