/*
 * Carries out the commands sent to the network client, each by the handler std::visit picks for
 * its type. Commands for a session look it up by sid, do nothing when it is gone, and pass the
 * actions the session code returns to apply_session_actions. The others change the client's own
 * fields, emit an event or send a message to the relay. A second entry point serves the offline
 * state, where only a few commands have an effect.
 */
#include <variant>

#include "common/overload.h"
#include "common/text.h"
#include "net/net_client.h"
#include "proto/src/pairing.h"

namespace tavro {

namespace {

// The pointer is good only while the entry stays in c.sessions, so on_answer looks the session up
// again after making a capture backend.
Session* find_session(NetClient& c, std::uint32_t sid) {
    auto it = c.sessions.find(sid);
    return it == c.sessions.end() ? nullptr : &it->second;
}

// Takes null, so the result of find_session can be passed straight in.
bool is_host_in(const Session* s, SessionState state) {
    return s && s->role == Role::Host && s->state == state;
}

// Blank, or only spaces, dashes and white space: a passwordless request.
bool is_blank_password(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto cp = next_code_point(text, pos);
        // Text that cannot be decoded is not blank, so on_connect still puts it through
        // normalize_password.
        if (!cp) return false;
        if (*cp != U'-' && !is_unicode_space(*cp)) return false;
    }
    return true;
}

// Text that does not normalize, or that equals the open-mode password, leaves both the current
// password and its count of wrong attempts as they were.
void set_password(NetClient& c, const std::string& text) {
    auto digits = proto::normalize_password(text);
    if (!digits || *digits == proto::kOpenModePassword) return;
    c.one_time_password = std::move(*digits);
    c.wrong_attempts = 0;
}

// Checks the id, then the password, then whether another outgoing request is under way. The first
// check that fails emits its one event and returns before any client state has changed.
void on_connect(NetClient& c, cmd::Connect& m) {
    std::string id = strip_unicode_space(m.id);
    if (!proto::is_valid_id(id) || id == c.own_id) {
        emit_net_event(c, ev::ConnectFailed{ConnectError::NotFound});
        return;
    }
    std::optional<std::string> password;
    if (!is_blank_password(m.password)) {
        if (!proto::normalize_password(m.password)) {
            emit_net_event(c, ev::ConnectFailed{ConnectError::WrongPassword});
            return;
        }
        // Kept as typed, not normalized; a blank entry leaves the optional empty, which marks a
        // passwordless request.
        password = m.password;
    }
    if (!c.outgoing_marker.is_idle()) {
        emit_net_event(c, ev::ConnectFailed{ConnectError::Busy});
        return;
    }
    c.outgoing_marker = OutgoingMarker::requested();
    // The id is copied, not moved, because the relay message below still needs it.
    c.outgoing =
        OutgoingRequest{id, std::move(m.name), std::move(password), c.now(), m.want_control};
    relay_send(c, net::WsText{proto::client_msg_to_json(proto::client::Connect{id})});
}

void on_answer(NetClient& c, const cmd::Answer& m) {
    Session* s = find_session(c, m.sid);
    if (!is_host_in(s, SessionState::Asking)) return;
    if (!m.accept) {
        apply_session_actions(c, m.sid, accept_request(*s, false, m.control, 0, 0));
        return;
    }
    // A missing factory becomes an error result, so it ends like a failed capture: the request is
    // refused although the user accepted it.
    auto made = c.capture_factory ? c.capture_factory() : Result<CaptureBackendPtr>(err("none"));
    if (!made) {
        s = find_session(c, m.sid);
        if (is_host_in(s, SessionState::Asking))
            apply_session_actions(c, m.sid, accept_request(*s, false, m.control, 0, 0));
    } else {
        // The size has to be read before the next line moves the backend out of the result.
        auto [w, h] = (*made)->size();
        // Parked in the client before the session's actions run. Whatever is still there at the
        // end of the function is destroyed, for instance when the session is no longer Asking.
        c.pending_capture = std::move(made).value();
        s = find_session(c, m.sid);
        if (is_host_in(s, SessionState::Asking))
            apply_session_actions(c, m.sid, accept_request(*s, true, m.control, w, h));
    }
    c.pending_capture.reset();
}

// Seals a host thread's message, or closes the session when sealing fails.
void send_host_msg(NetClient& c, std::uint32_t sid, const proto::PeerMsg& msg) {
    // Not checked for null: callers must have just found the session, as both do through
    // is_host_in.
    Session* s = find_session(c, sid);
    SessionActions actions;
    if (send_sealed(*s, msg, actions))
        apply_session_actions(c, sid, std::move(actions));
    else
        apply_session_actions(c, sid, session_close(*s, CloseKind::ProtocolError));
}

}  // namespace

std::string strip_unicode_space(std::string_view s) {
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        auto cp = next_code_point(s, pos);
        if (cp && is_unicode_space(*cp)) continue;
        // Copies the original bytes of the character, so undecodable input is kept for later
        // validation to judge.
        out.append(s.substr(start, pos - start));
    }
    return out;
}

// Password and open-mode changes still take effect here, a connect fails at once as Unreachable,
// and the catch-all handler drops the remaining commands.
void handle_offline_command(NetClient& c, NetCmd command) {
    std::visit(
        Overload{
            [&](cmd::Connect&) { emit_net_event(c, ev::ConnectFailed{ConnectError::Unreachable}); },
            [&](cmd::SetPassword& m) { set_password(c, m.text); },
            [&](cmd::AllowOpen& m) { c.allow_open = m.value; },
            [&](cmd::Shutdown&) { c.quit = true; },
            [](auto&) {},
        },
        command);
}

// Has no catch-all handler, so a command type added to NetCmd does not compile until it is handled
// here.
void dispatch_net_command(NetClient& c, NetCmd command) {
    std::visit(
        Overload{
            [&](cmd::Connect& m) { on_connect(c, m); },
            [&](cmd::Answer& m) { on_answer(c, m); },
            [&](cmd::RemoteInput& m) {
                if (Session* s = find_session(c, m.sid))
                    apply_session_actions(c, m.sid, send_remote_input(*s, m.item));
            },
            [&](cmd::Chat& m) {
                if (Session* s = find_session(c, m.sid))
                    apply_session_actions(c, m.sid, send_chat_text(*s, m.text));
            },
            [&](cmd::Disconnect& m) {
                if (Session* s = find_session(c, m.sid))
                    apply_session_actions(c, m.sid, session_close(*s, CloseKind::HangUp));
            },
            [&](cmd::SetPassword& m) { set_password(c, m.text); },
            [&](cmd::AllowOpen& m) { c.allow_open = m.value; },
            [&](cmd::Presence& m) {
                proto::client::Presence out;
                for (auto& id : m.ids) {
                    // The cap counts accepted ids only: with 10 invalid ids followed by 40 valid
                    // ones, the first 32 valid ones are sent.
                    if (out.ids.size() == 32) break;
                    if (proto::is_valid_id(id)) out.ids.push_back(std::move(id));
                }
                relay_send(c, net::WsText{proto::client_msg_to_json(out)});
            },
            [&](cmd::Shutdown&) { c.quit = true; },
            [&](cmd::HostFrame& m) {
                Session* s = find_session(c, m.sid);
                if (is_host_in(s, SessionState::Open) &&
                    std::holds_alternative<proto::peer::Frame>(m.msg))
                    send_host_msg(c, m.sid, m.msg);
            },
            [&](cmd::HostCursor& m) {
                Session* s = find_session(c, m.sid);
                const bool cursor_msg = std::holds_alternative<proto::peer::CursorShape>(m.msg) ||
                                        std::holds_alternative<proto::peer::CursorPos>(m.msg);
                // Bit 0 of cursor_features must be set as well, or the cursor message is dropped.
                if (is_host_in(s, SessionState::Open) && (s->cursor_features & 1) && cursor_msg)
                    send_host_msg(c, m.sid, m.msg);
            },
            [&](cmd::CaptureFailed& m) {
                if (Session* s = find_session(c, m.sid))
                    apply_session_actions(c, m.sid, session_close(*s, CloseKind::CaptureFailed));
            },
        },
        command);
}

}  // namespace tavro
