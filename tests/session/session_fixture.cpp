/*
 * Joins a host and a viewer session through two in-memory queues and records what each one does. A
 * session function returns actions; apply logs them and queues frames and relay closes for the
 * peer, step hands one queued item to a session and applies the answer, and run repeats that until
 * both queues are empty. Time comes from a manual clock that delivery never moves, so the tests
 * decide when deadlines pass.
 */
#include "session_fixture.h"

#include <gtest/gtest.h>

#include "common/overload.h"

namespace tavro::testing {

std::string describe(const NetEvent& e) {
    return std::visit(
        Overload{
            [](const ev::Relay&) -> std::string { return "Relay"; },
            [](const ev::OutgoingProgress& p) {
                return "Progress(" + std::to_string(static_cast<int>(p.phase)) + ")";
            },
            [](const ev::ConnectFailed& c) {
                return "ConnectFailed(" + std::to_string(static_cast<int>(c.code)) + ")";
            },
            [](const ev::IncomingRequest&) -> std::string { return "IncomingRequest"; },
            [](const ev::PasswordSession&) -> std::string { return "PasswordSession"; },
            [](const ev::Sas&) -> std::string { return "Sas"; },
            [](const ev::SessionStarted&) -> std::string { return "SessionStarted"; },
            [](const ev::FrameReady& f) {
                return "FrameReady(" + std::to_string(f.frame.seq) + ")";
            },
            [](const ev::ChatReceived&) -> std::string { return "Chat"; },
            [](const ev::SessionEnded& s) {
                return "SessionEnded(" + std::to_string(static_cast<int>(s.code)) + ")";
            },
            [](const ev::PasswordRenewed&) -> std::string { return "PasswordRenewed"; },
            [](const ev::Presence&) -> std::string { return "Presence"; },
            [](const ev::PeerCaps&) -> std::string { return "PeerCapsEvent"; },
            [](const ev::CursorShape&) -> std::string { return "CursorShape"; },
            [](const ev::CursorPos&) -> std::string { return "CursorPos"; },
        },
        e);
}

// An event is logged under its own name without a wrapper, so SessionEnded(1) can stand next to
// Teardown(close) in one log. A Teardown with both flags set reads Teardown(close,wrong).
std::string describe(const SessionAction& a) {
    return std::visit(
        Overload{
            [](const act::SendRelay&) -> std::string { return "Send"; },
            [](const act::Event& e) { return describe(e.event); },
            [](const act::AutoAccept&) -> std::string { return "AutoAccept"; },
            [](const act::OpenPending&) -> std::string { return "OpenPending"; },
            [](const act::Inject&) -> std::string { return "Inject"; },
            [](const act::StreamStarted& s) {
                return std::string("StreamStarted(") + (s.host ? "host" : "viewer") + ")";
            },
            [](const act::FrameAcked& f) { return "FrameAcked(" + std::to_string(f.seq) + ")"; },
            [](const act::PeerCaps& p) { return "PeerCaps(" + std::to_string(p.features) + ")"; },
            [](const act::Teardown& t) {
                return std::string("Teardown(") + (t.send_close ? "close" : "-") +
                       (t.wrong_password ? ",wrong" : "") + ")";
            },
        },
        a);
}

Pair::Pair(PairOptions o) : opt(std::move(o)) {
    const MonoTime t = clock.mono();
    host.s = make_host_session(kSid, t, opt.open_allowed, opt.host_password);
    const std::string pw =
        opt.open_mode ? std::string(proto::kOpenModePassword) : opt.viewer_password;
    auto rec = proto::pairing_begin(proto::Role::Caller, kSid, opt.open_mode, pw);
    EXPECT_TRUE(rec.ok());
    // Has to be taken before the pairing state is moved into the viewer session below.
    auto first = proto::take_first_message(*rec);
    EXPECT_TRUE(first.has_value());
    viewer.s =
        make_viewer_session(kSid, t, std::move(*rec), opt.name, opt.want_control, opt.open_mode);
    // Queued directly rather than through apply, so this message appears in neither the viewer's
    // log nor its sent list.
    to_host.push_back(std::move(*first));
}

void Pair::apply(Role r, SessionActions actions) {
    Side& me = side(r);
    auto& peer_queue = r == Role::Host ? to_viewer : to_host;
    for (auto& a : actions) {
        // Logged first, because the branches below move the contents out of the action.
        me.log.push_back(describe(a));
        if (auto* send = std::get_if<act::SendRelay>(&a)) {
            me.sent.push_back(send->bytes);
            if (!hold_wire) peer_queue.push_back(std::move(send->bytes));
            continue;
        }
        if (auto* e = std::get_if<act::Event>(&a)) {
            me.events.push_back(std::move(e->event));
            continue;
        }
        if (auto* t = std::get_if<act::Teardown>(&a)) {
            me.teardowns.push_back(*t);
            // Actions are handled in order, so the close lands behind a Bye from the same list.
            // hold_wire doesn't hold it back.
            if (t->send_close) peer_queue.push_back(RelayClosed{proto::RelayCloseReason::Peer});
        }
        if (auto* aa = std::get_if<act::AutoAccept>(&a); aa && opt.answer_auto_accept) {
            // Read before the move, as aa points into the action. The nested apply handles the
            // answer's actions before the rest of this list.
            const bool want = aa->want_control;
            me.other.push_back(std::move(a));
            apply(r, accept_request(me.s, true, want, opt.capture_w, opt.capture_h));
            continue;
        }
        me.other.push_back(std::move(a));
    }
}

void Pair::step(Role r) {
    auto& q = r == Role::Host ? to_host : to_viewer;
    if (q.empty()) return;
    WireItem item = std::move(q.front());
    q.pop_front();
    Session& s = side(r).s;
    if (auto* bytes = std::get_if<Bytes>(&item))
        apply(r, session_on_message(s, now(), *bytes));
    else
        apply(r, session_close(s, CloseReason::relay_closed(std::get<RelayClosed>(item).reason)));
}

void Pair::run(int max_steps) {
    // One pass gives each side at most one item, host first, so a host's reply can reach the
    // viewer in the same pass. The limit stops an exchange that never falls quiet.
    for (int i = 0; i < max_steps && (!to_host.empty() || !to_viewer.empty()); ++i) {
        step(Role::Host);
        step(Role::Viewer);
    }
}

void Pair::forge(Role from, const proto::PeerMsg& msg) {
    SessionActions acts;
    // A failure returns from here with nothing applied.
    ASSERT_TRUE(send_sealed(side(from).s, msg, acts));
    apply(from, std::move(acts));
}

Pair open_pair(PairOptions o) {
    Pair p(std::move(o));
    p.run();
    if (p.opt.open_mode) {
        p.apply(Role::Host, accept_request(p.hs(), true, true, p.opt.capture_w, p.opt.capture_h));
        p.run();
    }
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
    EXPECT_EQ(p.hs().state, SessionState::Open);
    EXPECT_EQ(p.vs().state, SessionState::Open);
    p.host.clear_logs();
    p.viewer.clear_logs();
    return p;
}

}  // namespace tavro::testing
