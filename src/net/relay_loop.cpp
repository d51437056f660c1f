/*
 * Keeps the relay connection going in the calling thread: relay_client_run connects, repeats
 * connected_pass until it returns false, tears down through leave_connection and waits before the
 * next attempt. A pass serves queued commands, then deadlines, acknowledgements and the
 * keep-alive, and then sleeps on the socket for at most one message. Session code hands back
 * actions, which apply_session_actions carries out against the shared NetClient. Handlers do not
 * break the loop themselves: they set quit or last_error, and the next must_leave check acts on
 * it.
 */
#include <algorithm>
#include <array>
#include <variant>

#include "common/crypto.h"
#include "common/overload.h"
#include "net/net_client.h"
#include "proto/src/seal.h"

namespace tavro {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// How often a thread that holds back looks whether the GUI has caught up.
constexpr milliseconds kHeldPoll{4};

// If no random byte is to be had the result is 0, which jittered_wait turns into its shortest
// wait, so a failure here does not stop the reconnecting.
std::uint8_t jitter_byte(NetClient& c) {
    if (c.jitter) {
        if (auto b = c.jitter()) return *b;
        return 0;
    }
    std::array<std::uint8_t, 1> b{};
    if (!os_random(b)) return 0;
    return b[0];
}

void send_close(NetClient& c, std::uint32_t sid) {
    relay_send(c, net::WsText{proto::client_msg_to_json(proto::client::Close{sid})});
}

void close_session(NetClient& c, std::uint32_t sid, CloseReason reason) {
    auto it = c.sessions.find(sid);
    if (it == c.sessions.end()) return;
    apply_session_actions(c, sid, session_close(it->second, reason));
}

// last_error doubles as the stop signal: a failed relay_send or a bad message sets it, and the
// pass ends at the next call of this.
bool must_leave(const NetClient& c) {
    return c.quit || c.last_error.has_value();
}

// One incoming session is handled at a time. A second one, or a sid already in use, is answered
// with a close and leaves the running session untouched.
void on_incoming(NetClient& c, std::uint32_t sid) {
    if (c.sessions.count(sid) || c.incoming) {
        send_close(c, sid);
        return;
    }
    c.incoming = sid;
    const MonoTime now = c.now();
    const bool open_allowed =
        c.allow_open && !c.open_pending && (!c.open_lockout_until || now >= *c.open_lockout_until);
    std::optional<std::string> password;
    bool refuse = false;
    // A one-time password that does not normalize refuses the caller. Without a password the call
    // can go on only in open mode, so open_allowed decides. With a password, open_allowed is still
    // passed to the session, where the caller's first message picks the mode.
    if (c.one_time_password) {
        password = proto::normalize_password(*c.one_time_password);
        refuse = !password;
    } else {
        refuse = !open_allowed;
    }
    if (refuse) {
        // The slot taken above has to be given back, or later callers would be turned away as if
        // this one were still there.
        if (c.incoming == sid) c.incoming.reset();
        if (c.outgoing_marker.is_paired_with(sid)) c.outgoing_marker = OutgoingMarker::idle();
        send_close(c, sid);
        return;
    }
    c.sessions.insert_or_assign(sid, make_host_session(sid, now, open_allowed, password));
}

// Turns the pending request into a viewer session. The request is used up whatever happens next,
// and a Paired without a pending request is answered with a close. A request without a password
// means open mode, which pairs with the fixed kOpenModePassword.
void on_paired(NetClient& c, std::uint32_t sid) {
    std::optional<OutgoingRequest> req = std::move(c.outgoing);
    // Moving out of an optional leaves it engaged, so it must be reset or c.outgoing would still
    // look pending.
    c.outgoing.reset();
    if (!req) {
        send_close(c, sid);
        return;
    }
    const bool open = !req->password.has_value();
    std::optional<std::string> digits =
        open ? std::optional<std::string>(std::string(proto::kOpenModePassword))
             : proto::normalize_password(*req->password);
    std::optional<proto::PairingRecord> pairing;
    if (digits) {
        auto begun = proto::pairing_begin(proto::Role::Caller, sid, open, *digits);
        if (begun) pairing = std::move(begun).value();
    }
    if (!pairing) {
        if (c.outgoing_marker.kind == OutgoingMarker::Kind::Requested)
            c.outgoing_marker = OutgoingMarker::idle();
        send_close(c, sid);
        emit_net_event(c, ev::ConnectFailed{ConnectError::WrongPassword});
        return;
    }
    // A session still under this sid belongs to an earlier relay session that the relay
    // has given up: end it here (event, teardown, host stream stopped), but say nothing to
    // the relay or the peer, since the sid now names the new session.
    if (auto old = c.sessions.find(sid); old != c.sessions.end()) {
        SessionActions ending;
        for (auto& a : session_close(old->second, CloseKind::ProtocolError)) {
            if (std::holds_alternative<act::SendRelay>(a)) continue;
            if (auto* t = std::get_if<act::Teardown>(&a)) t->send_close = false;
            ending.push_back(std::move(a));
        }
        apply_session_actions(c, sid, std::move(ending));
        c.sessions.erase(sid);
    }
    Session s =
        make_viewer_session(sid, c.now(), std::move(*pairing), req->name, req->want_control, open);
    // The GUI releasing a frame may let an acknowledgement go: it wakes the loop.
    s.frame_token->on_release([slot = c.net_wake] { wake_ui(slot); });
    // The first message is taken while s still owns the pairing, as s is moved into the map below.
    // Its sending waits until the session and the marker are in place.
    auto first = proto::take_first_message(*s.pairing);
    c.outgoing_marker = OutgoingMarker::paired(sid);
    c.sessions.insert_or_assign(sid, std::move(s));
    SessionActions actions;
    push_event(actions, ev::OutgoingProgress{sid, OutgoingPhase::Paired});
    if (first) push_session_action(actions, act::SendRelay{std::move(*first)});
    apply_session_actions(c, sid, std::move(actions));
}

ConnectError connect_error_of(proto::RelayErrorCode code) {
    switch (code) {
        case proto::RelayErrorCode::NotFound:
            return ConnectError::NotFound;
        case proto::RelayErrorCode::Offline:
            return ConnectError::Offline;
        case proto::RelayErrorCode::Busy:
            return ConnectError::Busy;
        case proto::RelayErrorCode::RateLimited:
            return ConnectError::RateLimited;
        case proto::RelayErrorCode::Proto:
        case proto::RelayErrorCode::BadToken:
            break;
    }
    // Proto, BadToken and any value outside the enum end here.
    return ConnectError::VersionMismatch;
}

proto::RelayCloseReason close_reason_of(proto::RelayErrorCode code) {
    switch (code) {
        case proto::RelayErrorCode::NotFound:
        case proto::RelayErrorCode::Offline:
            return proto::RelayCloseReason::Offline;
        case proto::RelayErrorCode::Busy:
        case proto::RelayErrorCode::RateLimited:
            return proto::RelayCloseReason::Limit;
        case proto::RelayErrorCode::Proto:
        case proto::RelayErrorCode::BadToken:
            break;
    }
    return proto::RelayCloseReason::Peer;
}

// An error naming a live session closes just that session. Otherwise a pending request takes it as
// its answer, even if the error carries an unknown sid. With neither, only Proto ends the
// connection and other codes are dropped.
void on_error(NetClient& c, const proto::server::Error& e) {
    if (e.sid && c.sessions.count(*e.sid)) {
        close_session(c, *e.sid, CloseReason::relay_closed(close_reason_of(e.code)));
        return;
    }
    if (c.outgoing) {
        c.outgoing.reset();
        if (c.outgoing_marker.kind == OutgoingMarker::Kind::Requested)
            c.outgoing_marker = OutgoingMarker::idle();
        emit_net_event(c, ev::ConnectFailed{connect_error_of(e.code)});
        return;
    }
    if (e.code == proto::RelayErrorCode::Proto) c.last_error = "relay protocol error";
}

// Frames that do not parse or whose session is gone are dropped without ending the connection,
// since data can still arrive for a session just closed here.
void on_binary(NetClient& c, const Bytes& data) {
    auto frame = proto::parse_relay_frame(data);
    if (!frame) return;
    auto it = c.sessions.find(frame->sid);
    if (it == c.sessions.end()) return;
    const std::uint32_t sid = frame->sid;
    apply_session_actions(c, sid, session_on_message(it->second, c.now(), frame->payload));
}

// The first instant at which a connected pass has something to do without any message or
// command: the keep-alive, the silence limit, the pending request's and the sessions'
// deadlines.
MonoTime next_due(const NetClient& c, MonoTime last_recv, MonoTime last_ping, nanoseconds silence) {
    // The pass tests the silence and request limits with >, so waking exactly on the limit would
    // find nothing to do. With a last message at 10 s and a limit of 5 s, the due time is 15 s
    // plus 1 ns. The ping is tested with >= and needs no tick.
    constexpr nanoseconds tick(1);  // those limits are passed strictly
    MonoTime t = std::min<MonoTime>(last_ping + c.ping_interval, last_recv + silence + tick);
    if (c.outgoing) t = std::min(t, c.outgoing->started + kOutgoingTimeout + tick);
    for (const auto& [sid, s] : c.sessions)
        if (s.state < SessionState::Open) t = std::min(t, s.deadline);
    return t;
}

// One connected pass; false when the connection is to be left.
bool connected_pass(NetClient& c, MonoTime& last_recv, MonoTime& last_ping, nanoseconds silence) {
    // Tested before the drain for what the previous pass left behind, and after it for what the
    // commands brought.
    if (must_leave(c)) return false;
    drain_net_commands(c);
    if (must_leave(c)) return false;

    const MonoTime now = c.now();
    if (c.outgoing && now - c.outgoing->started > kOutgoingTimeout) {
        c.outgoing.reset();
        if (c.outgoing_marker.kind == OutgoingMarker::Kind::Requested)
            c.outgoing_marker = OutgoingMarker::idle();
        emit_net_event(c, ev::ConnectFailed{ConnectError::NoAnswer});
    }
    // Works on a copy of the ids and looks each one up again, because applying the actions of one
    // session may change the map.
    for (std::uint32_t sid : collect_session_ids(c.sessions)) {
        auto it = c.sessions.find(sid);
        if (it == c.sessions.end()) continue;
        SessionActions actions = session_check_deadline(it->second, now);
        append_actions(actions, send_frame_ack(it->second));
        if (!actions.empty()) apply_session_actions(c, sid, std::move(actions));
    }

    // The clock is read again because the work above may have taken time. A ping is sent before
    // the silence test, but only received traffic moves last_recv.
    const MonoTime now2 = c.now();
    if (now2 - last_ping >= c.ping_interval) {
        relay_send(c, net::WsPing{});
        last_ping = now2;
    }
    if (now2 - last_recv > silence) {
        c.last_error = "relay silent";
        return false;
    }
    if (!c.link) return false;

    // Sleep on the socket until the pass has work of its own; commands and released
    // frames end the sleep early (net_wake).
    const MonoTime due = next_due(c, last_recv, last_ping, silence);
    // A due time already passed gives a zero wait, so the socket is still looked at once and the
    // next pass does the overdue work.
    const MonoTime now3 = c.now();
    nanoseconds wait = due > now3 ? nanoseconds(due - now3) : nanoseconds::zero();
    // A clock other than the system's may jump (tests move it): look at it again often.
    if (c.clock != &system_clock_source()) wait = std::min<nanoseconds>(wait, c.offline_poll);
    if (gui_behind(c)) {
        // Nothing more is read until the GUI has caught up: what the peers send waits in
        // the socket and behind it. Commands, deadlines, acknowledgements and keep-alives
        // go on meanwhile; the relay cannot be judged silent while it is not listened to.
        relay_wait_until(*c.link,
                         std::chrono::steady_clock::now() + std::min<nanoseconds>(wait, kHeldPoll));
        last_recv = c.now();
        return true;
    }
    auto got = relay_recv_until(*c.link, std::chrono::steady_clock::now() + wait);
    if (std::holds_alternative<net::RecvNothing>(got)) return true;
    // Returning true is enough here: last_error makes the next pass leave before it touches the
    // socket.
    if (auto* f = std::get_if<net::RecvFailed>(&got)) {
        c.last_error = f->text;
        return true;
    }
    last_recv = c.now();
    // Commands that queued up during the sleep go ahead of the message just read, and if one of
    // them ends the connection the message is dropped.
    drain_net_commands(c);
    if (must_leave(c)) return false;
    std::visit(Overload{
                   [&](net::WsText& t) {
                       auto parsed = proto::parse_server_msg(t.text);
                       if (!parsed)
                           c.last_error = "bad server message";
                       else
                           handle_server_msg(c, std::move(parsed).value());
                   },
                   [&](net::WsBinary& b) { on_binary(c, b.data); },
                   [&](net::WsClose&) { c.last_error = "closed by relay"; },
                   [](auto&) {},
               },
               std::get<net::RecvMessage>(got).message);
    return true;
}

// Ends everything tied to the connection and returns the reason for the Offline status. On quit
// the sessions hang up before the WebSocket close goes out, because their farewells need an open
// link. The link itself is therefore dropped last.
std::string leave_connection(NetClient& c) {
    if (c.quit) {
        for (std::uint32_t sid : collect_session_ids(c.sessions))
            close_session(c, sid, CloseKind::HangUp);
        if (c.link && c.link->ws) (void)c.link->ws->send(net::WsClose{});
    }
    // The ids are collected anew, as the quit branch may have changed the map.
    for (std::uint32_t sid : collect_session_ids(c.sessions))
        close_session(c, sid, CloseKind::RelayLost);
    c.sessions.clear();
    for (auto& [sid, stream] : c.host_streams) stop_host_stream(stream);
    c.host_streams.clear();
    if (c.outgoing) {
        c.outgoing.reset();
        emit_net_event(c, ev::ConnectFailed{ConnectError::Unreachable});
    }
    c.incoming.reset();
    c.outgoing_marker = OutgoingMarker::idle();
    c.pending_capture.reset();
    // Read after the sessions were closed, so a write that fails during that closing is reported
    // too. The reset keeps the old error out of the next connection.
    std::string reason = c.last_error ? std::move(*c.last_error) : std::string("disconnected");
    c.last_error.reset();
    c.net_wake.clear();
    c.link.reset();
    return reason;
}

// The wait after a failure, serving the commands that matter offline.
void offline_wait(NetClient& c, nanoseconds wait) {
    const MonoTime deadline = c.now() + wait;
    while (!c.quit) {
        const MonoTime now = c.now();
        if (now >= deadline) return;
        // Steps of at most offline_poll make the loop read c.now() again, so a clock that jumps
        // past the deadline ends the wait soon. A command ends its step early but not the whole
        // wait.
        const auto step = std::min<nanoseconds>(deadline - now, c.offline_poll);
        RecvStatus status{};
        auto got = c.commands.recv_timeout(step, &status);
        if (got) {
            // No sender is left, so nothing could ask for a stop later: this counts as quit.
            handle_offline_command(c, std::move(*got));
        } else if (status == RecvStatus::Disconnected) {
            c.quit = true;
        }
    }
}

}  // namespace

// Three missed pings, but at least 5 s: an interval of 1 s gives 5 s, one of 20 s gives 60 s.
nanoseconds silence_limit_for(milliseconds ping_interval) {
    const nanoseconds three = 3 * nanoseconds(ping_interval);
    return three > std::chrono::seconds(5) ? three : nanoseconds(std::chrono::seconds(5));
}

// Scales the backoff by 0.75 to 1.25 in whole thousandths. A byte of 0 gives 750, 128 gives 750 +
// 64000 / 255 = 1000 and 255 gives 1250, so 2 s becomes 1.5 s, 2 s or 2.5 s.
nanoseconds jittered_wait(nanoseconds backoff, std::uint8_t b) {
    const std::int64_t factor = 750 + (static_cast<std::int64_t>(b) * 500) / 255;
    return nanoseconds(backoff.count() * factor / 1000);
}

// A snapshot in ascending order, so that callers can erase sessions while they walk it.
std::vector<std::uint32_t> collect_session_ids(const std::map<std::uint32_t, Session>& sessions) {
    std::vector<std::uint32_t> ids;
    ids.reserve(std::max<std::size_t>(4, sessions.size()));
    for (const auto& [sid, s] : sessions) ids.push_back(sid);
    return ids;
}

// A Welcome does nothing here, as relay_connect has already taken the one that answers the hello.
void handle_server_msg(NetClient& c, proto::ServerMsg msg) {
    std::visit(Overload{
                   [](proto::server::Welcome&) {},
                   [&](proto::server::Incoming& m) { on_incoming(c, m.sid); },
                   [&](proto::server::Paired& m) { on_paired(c, m.sid); },
                   [&](proto::server::Closed& m) {
                       close_session(c, m.sid, CloseReason::relay_closed(m.reason));
                   },
                   [&](proto::server::Presence& m) {
                       emit_net_event(c, ev::Presence{std::move(m.online)});
                   },
                   [&](proto::server::Error& m) { on_error(c, m); },
               },
               msg);
}

// Runs the queued commands in order but merges neighbouring mouse moves of one session into the
// last. Move A, move B, button, move C is dispatched as B, button, C, so a click still lands where
// the pointer was. A move for another session flushes the held one first.
void drain_net_commands(NetClient& c) {
    std::optional<cmd::RemoteInput> pending_move;
    auto flush_move = [&] {
        if (pending_move) {
            cmd::RemoteInput m = std::move(*pending_move);
            pending_move.reset();
            dispatch_net_command(c, std::move(m));
        }
    };
    for (;;) {
        RecvStatus status{};
        auto got = c.commands.try_recv(&status);
        if (!got) {
            if (status == RecvStatus::Disconnected) c.quit = true;
            break;
        }
        auto* input = std::get_if<cmd::RemoteInput>(&*got);
        if (input && std::holds_alternative<proto::input::MouseMove>(input->item)) {
            if (pending_move && pending_move->sid != input->sid) flush_move();
            pending_move = std::move(*input);
        } else {
            flush_move();
            dispatch_net_command(c, std::move(*got));
        }
        // Commands behind this one stay in the queue, while a held move is still flushed below.
        if (must_leave(c)) break;
    }
    flush_move();
}

// The reason goes through last_error because leave_connection takes its text from there and clears
// it.
void abandon_net_client(NetClient& c, std::string reason) {
    c.last_error = std::move(reason);
    std::string text = leave_connection(c);
    emit_net_event(c, ev::Relay{RelayStatus{RelayState::Offline, std::move(text)}});
}

void relay_client_run(NetClient& c) {
    nanoseconds backoff = c.backoff_initial;
    for (;;) {
        if (c.quit) break;
        emit_net_event(c, ev::Relay{RelayStatus{RelayState::Connecting, {}}});
        if (c.quit) break;  // the GUI is gone
        std::string reason;
        bool quick = false;
        if (auto failed = relay_connect(c)) {
            reason = std::move(failed->text);
            quick = failed->quick_retry;
        } else {
            // A successful connect resets the backoff. With 1 s initial and a 5 s maximum,
            // failures in a row start from 1, 2, 4, 5 and 5 s before jitter. A quick retry waits a
            // flat 100 ms and leaves the backoff as it is.
            backoff = c.backoff_initial;
            MonoTime last_recv = c.now(), last_ping = last_recv;
            const nanoseconds silence = silence_limit_for(c.ping_interval);
            while (connected_pass(c, last_recv, last_ping, silence)) {
            }
            reason = leave_connection(c);
        }
        if (c.quit) break;
        emit_net_event(c, ev::Relay{RelayStatus{RelayState::Offline, reason}});
        nanoseconds wait = milliseconds(100);
        if (!quick) {
            wait = jittered_wait(backoff, jitter_byte(c));
            backoff = std::min<nanoseconds>(2 * backoff, c.backoff_max);
        }
        offline_wait(c, wait);
    }
    c.net_wake.clear();
    c.link.reset();
}

}  // namespace tavro
