/*
 * Moves one peer session through its states without doing any sending itself: each step changes
 * the Session and returns SessionActions for the caller to apply in order. A host goes from
 * AwaitingMode through Pairing and AwaitingHello to Asking or AutoAccepting, and accept_request
 * opens it. A viewer starts in Pairing, waits in AwaitingAccept and opens on the host's Accept.
 * Incoming bytes enter at session_on_message, are unsealed once pairing is over and go to the
 * dispatcher of the session's role. A message that does not fit the state closes the session as a
 * protocol error.
 */
#include "net/session.h"

#include <algorithm>

#include "core/fatal.h"
#include "net/frame_decode.h"
#include "proto/src/remote_input.h"

namespace tavro {

namespace peer = proto::peer;

// No pairing is begun yet, because the mode is known only from the caller's first message.
// host_choose_mode fills in mode and pairing then.
Session make_host_session(std::uint32_t sid, MonoTime now, bool open_allowed,
                          std::optional<std::string> password) {
    Session s;
    s.sid = sid;
    s.role = Role::Host;
    s.state = SessionState::AwaitingMode;
    s.open_allowed = open_allowed;
    s.password = std::move(password);
    s.deadline = now + session_timeouts::kHandshake;
    return s;
}

// The caller has already begun the pairing, so the session starts one state later than a host's.
// The decoder is kept for the whole session and used for each of its frames.
Session make_viewer_session(std::uint32_t sid, MonoTime now, proto::PairingRecord pairing,
                            std::string own_name, bool want_control, bool open_mode) {
    Session s;
    s.sid = sid;
    s.role = Role::Viewer;
    s.state = SessionState::Pairing;
    s.mode = open_mode ? SessionMode::Open : SessionMode::Password;
    s.pairing = std::move(pairing);
    s.name = std::move(own_name);
    s.want_control = want_control;
    s.deadline = now + session_timeouts::kHandshake;
    s.decoder = std::make_shared<FrameDecoder>();
    return s;
}

// On false nothing was added to actions: the key is absent, or encoding or sealing failed. The
// caller decides whether that ends the session.
bool send_sealed(Session& s, const proto::PeerMsg& message, SessionActions& actions) {
    if (!s.send_key) return false;
    auto plain = proto::encode_peer_msg(message);
    if (!plain) return false;
    auto sealed = proto::seal_frame(*s.send_key, *plain);
    if (!sealed) return false;
    push_session_action(actions, act::SendRelay{std::move(*sealed)});
    return true;
}

// One acknowledgement can cover several frames, since ack_seq keeps just the newest. If 8 and 9
// arrive while 7 is held, nothing leaves until 7 and 8 are released, and then 9 is acknowledged.
// The loop calls this on every pass to catch such releases.
SessionActions send_frame_ack(Session& s) {
    SessionActions out;
    // The count includes the newest frame: the ack leaves once every earlier one is released.
    if (!s.ack_pending || s.state != SessionState::Open || s.frame_token->count() > 1) return out;
    s.ack_pending = false;
    (void)send_sealed(s, peer::FrameAck{s.ack_seq}, out);
    return out;
}

// Answers a request once: in any other state, so also for a second answer, it returns no actions.
// Accepting with a size that frame_size_ok refuses counts as a decline. Control is granted only if
// the viewer asked for it and the host agrees.
SessionActions accept_request(Session& s, bool accept, bool control, std::uint32_t width,
                              std::uint32_t height) {
    SessionActions out;
    if (s.role != Role::Host ||
        (s.state != SessionState::AutoAccepting && s.state != SessionState::Asking))
        return out;
    if (accept && frame_size_ok(width, height)) {
        const bool granted = control && s.want_control;
        if (!send_sealed(
                s, peer::Accept{true, granted ? std::uint8_t{1} : std::uint8_t{0}, width, height},
                out)) {
            append_actions(out, session_close(s, CloseKind::ProtocolError));
            return out;
        }
        // The session opens only after the Accept is sealed, so a failure above closes it without
        // having been open.
        s.control = granted;
        s.state = SessionState::Open;
        // Caps has its place between Accept and the stream: viewer_dispatch refuses it before the
        // session is open and again after the first frame.
        if (s.peer_cursor) {
            if (!send_sealed(s, peer::Caps{proto::kCapCursorChannel}, out)) {
                append_actions(out, session_close(s, CloseKind::ProtocolError));
                return out;
            }
            s.caps_sent = true;
        }
        push_session_action(out, act::StreamStarted{width, height, true, granted});
        return out;
    }
    (void)send_sealed(s, peer::Accept{false, 0, 0, 0}, out);
    append_actions(out, session_close(s, CloseKind::Declined));
    return out;
}

SessionActions send_remote_input(Session& s, const proto::RemoteInput& item) {
    SessionActions out;
    if (s.role != Role::Viewer || s.state != SessionState::Open || !s.control) return out;
    (void)send_sealed(s, proto::to_peer_msg(item), out);
    return out;
}

// The limit is in bytes, and a text of exactly kMaxChatBytes passes. A longer one is dropped here
// because the receiving side would close the session over it.
SessionActions send_chat_text(Session& s, std::string_view text) {
    SessionActions out;
    if (text.empty() || text.size() > kMaxChatBytes || s.state != SessionState::Open) return out;
    (void)send_sealed(s, peer::Chat{std::string(text)}, out);
    return out;
}

namespace {

SessionActions protocol_error(Session& s) {
    return session_close(s, CloseKind::ProtocolError);
}

proto::PairingRecord host_pairing(std::uint32_t sid, bool open, std::string_view password) {
    auto rec = proto::pairing_begin(proto::Role::Host, sid, open, password);
    // The host side draws no randomness until the first step, so this cannot fail.
    if (!rec) fatal_stop("Error: " + rec.error());
    return std::move(*rec);
}

// Host: the first handshake message picks password or passwordless mode.
SessionActions host_choose_mode(Session& s, MonoTime now, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return protocol_error(s);
    if (bytes[0] == proto::kPayloadCallerOpen) {
        if (!s.open_allowed) return protocol_error(s);
        s.mode = SessionMode::Open;
        s.pairing = host_pairing(s.sid, true, proto::kOpenModePassword);
        s.state = SessionState::Pairing;
        SessionActions out;
        push_session_action(out, act::OpenPending{});
        append_actions(out, pairing_step(s, now, bytes));
        return out;
    }
    if (bytes[0] == proto::kPayloadCallerPassword) {
        if (!s.password) return protocol_error(s);
        auto digits = proto::normalize_password(*s.password);
        if (!digits) return protocol_error(s);
        s.mode = SessionMode::Password;
        s.pairing = host_pairing(s.sid, false, *digits);
        s.state = SessionState::Pairing;
        return pairing_step(s, now, bytes);
    }
    return protocol_error(s);
}

SessionActions chat_received(Session& s, std::string text) {
    if (text.size() > kMaxChatBytes) return protocol_error(s);
    SessionActions out;
    push_event(out, ev::ChatReceived{s.sid, std::move(text)});
    return out;
}

SessionActions host_dispatch(Session& s, MonoTime now, proto::PeerMsg msg) {
    SessionActions out;
    const bool open = s.state == SessionState::Open;
    if (auto* m = std::get_if<peer::Hello>(&msg)) {
        // Leaving AwaitingHello below makes a second Hello a protocol error.
        if (s.state != SessionState::AwaitingHello || m->version != 1) return protocol_error(s);
        s.want_control = m->want_control != 0;
        // The name field also carries flags, so it is split before it is sanitized. Bit 0 says
        // that the viewer can take the cursor channel: flags 3 and 1 set peer_cursor, 2 does not.
        auto [name, flags] = split_name_flags(m->name);
        s.peer_cursor = (flags & 1) != 0;
        s.name = sanitize_peer_name(name);
        // Open mode asks through an event and shows the sas, while a paired password leads to
        // AutoAccept. Each replaces the handshake deadline with its own, and accept_request takes
        // either state.
        if (s.mode == SessionMode::Open) {
            s.state = SessionState::Asking;
            s.deadline = now + session_timeouts::kAsking;
            push_event(out, ev::IncomingRequest{s.sid, s.want_control, s.name, s.sas.value_or("")});
        } else {
            s.state = SessionState::AutoAccepting;
            s.deadline = now + session_timeouts::kAutoAccept;
            push_session_action(out, act::AutoAccept{s.name, s.want_control});
        }
        return out;
    }
    if (auto* m = std::get_if<peer::FrameAck>(&msg)) {
        if (!open) return protocol_error(s);
        push_session_action(out, act::FrameAcked{m->seq});
        return out;
    }
    if (auto input = proto::remote_input_of(msg)) {
        if (!open) return protocol_error(s);
        // Input without granted control, or with an unknown button, is ignored and the session
        // goes on. Input before the session is open closes it.
        if (!s.control) return out;
        if (auto* b = std::get_if<proto::input::MouseButton>(&*input); b && b->button > 2)
            return out;
        push_session_action(out, act::Inject{*input});
        return out;
    }
    if (auto* m = std::get_if<peer::Chat>(&msg)) {
        if (!open) return protocol_error(s);
        return chat_received(s, std::move(m->text));
    }
    if (std::holds_alternative<peer::Bye>(msg)) {
        // Every state a sealed frame can reach on the host takes a Bye.
        return session_close(s, CloseKind::PeerBye);
    }
    if (auto* m = std::get_if<peer::Caps>(&msg)) {
        // Valid once, and only as the reply to the Caps sent by accept_request. The mask drops
        // feature bits this side does not know.
        if (!open || !s.caps_sent || s.caps_done) return protocol_error(s);
        s.caps_sent = false;
        s.caps_done = true;
        s.cursor_features = m->features & proto::kCapCursorChannel;
        push_session_action(out, act::PeerCaps{s.cursor_features});
        return out;
    }
    // Accept, Frame and the cursor messages only travel to a viewer.
    return protocol_error(s);
}

SessionActions viewer_dispatch(Session& s, proto::PeerMsg msg) {
    SessionActions out;
    const bool open = s.state == SessionState::Open;
    if (auto* m = std::get_if<peer::Bye>(&msg)) {
        // A timeout while the request is still unanswered gets its own close kind, so it can be
        // told from a peer that left.
        if (s.state == SessionState::AwaitingAccept &&
            m->reason == static_cast<std::uint8_t>(proto::ByeReason::Timeout))
            return session_close(s, CloseKind::Timeout);
        return session_close(s, CloseKind::PeerBye);
    }
    if (auto* m = std::get_if<peer::Accept>(&msg)) {
        if (s.state != SessionState::AwaitingAccept) return protocol_error(s);
        if (!m->ok) return session_close(s, CloseKind::Declined);
        if (!frame_size_ok(m->width, m->height)) return protocol_error(s);
        // Control needs both sides: a grant that was not asked for stays off.
        s.control = s.want_control && m->control != 0;
        s.state = SessionState::Open;
        push_event(out, ev::OutgoingProgress{s.sid, OutgoingPhase::Accepted});
        push_session_action(out, act::StreamStarted{m->width, m->height, false, s.control});
        return out;
    }
    if (auto* m = std::get_if<peer::Frame>(&msg)) {
        if (!open) return protocol_error(s);
        // The tiles' own sizes give the decoded bytes before any is decoded; the decoder
        // refuses a tile whose picture has another size.
        std::uint64_t charge = 0;
        for (const proto::Tile& t : m->tiles) charge += std::uint64_t{t.w} * t.h * 4;
        // Two tiles of 64 by 64 come to 2 * 64 * 64 * 4 = 32768 bytes. The minimum makes even a
        // frame with no tiles count, so many tiny frames cannot be held for free.
        charge = std::max(charge, kMinHeldFrameCharge);
        const std::uint64_t pixels = std::uint64_t{m->width} * m->height;
        // The limit follows the larger of this frame and the largest one held, so a switch to a
        // smaller picture does not shrink it while big frames are still out. It is tested before
        // decoding, so a refused frame costs no pixel memory.
        const std::uint64_t largest = std::max(pixels, s.frame_token->largest_held_frame());
        if (s.frame_token->held_bytes() + charge > held_frame_limit(largest))
            return protocol_error(s);
        auto frame = decode_frame_tiles(m->seq, m->width, m->height, m->tiles, s.decoder.get());
        if (!frame) return protocol_error(s);
        s.first_frame = true;
        // The token must be attached before send_frame_ack counts the held frames. The frame then
        // lives on in the event in out, so it is counted there as well.
        frame->token = FrameTokenRef(s.frame_token, charge, pixels);
        s.ack_pending = true;
        s.ack_seq = frame->seq;
        push_event(out, ev::FrameReady{s.sid, std::move(*frame)});
        append_actions(out, send_frame_ack(s));
        return out;
    }
    if (auto* m = std::get_if<peer::Chat>(&msg)) {
        if (!open) return protocol_error(s);
        return chat_received(s, std::move(m->text));
    }
    if (auto* m = std::get_if<peer::Caps>(&msg)) {
        // Taken once, between Accept and the first frame. The reply is queued before PeerCaps, and
        // if it cannot be sealed the session closes instead.
        if (!open || s.caps_done || s.first_frame) return protocol_error(s);
        s.caps_done = true;
        s.cursor_features = m->features & proto::kCapCursorChannel;
        if (!send_sealed(s, peer::Caps{proto::kCapCursorChannel}, out)) return protocol_error(s);
        push_session_action(out, act::PeerCaps{s.cursor_features});
        return out;
    }
    // Cursor messages count as protocol errors until Caps has agreed on the channel.
    const bool cursor_on = open && (s.cursor_features & proto::kCapCursorChannel) != 0;
    if (auto* m = std::get_if<peer::CursorShape>(&msg)) {
        if (!cursor_on || !proto::validate_peer_msg(msg)) return protocol_error(s);
        push_event(
            out, ev::CursorShape{s.sid, m->id, m->w, m->h, m->hot_x, m->hot_y, std::move(m->rgba)});
        return out;
    }
    if (auto* m = std::get_if<peer::CursorPos>(&msg)) {
        if (!cursor_on) return protocol_error(s);
        push_event(out, ev::CursorPos{s.sid, m->visible, m->x, m->y, m->shape});
        return out;
    }
    // Hello, FrameAck and input only travel to a host.
    return protocol_error(s);
}

}  // namespace

// Handshake bytes are passed on as they came, while the later states expect sealed frames. A frame
// that fails to open or decode closes the session rather than being skipped, and a closed session
// ignores whatever still arrives.
SessionActions session_on_message(Session& s, MonoTime now, std::span<const std::uint8_t> bytes) {
    switch (s.state) {
        case SessionState::Closed:
            return {};
        case SessionState::Pairing:
            return pairing_step(s, now, bytes);
        case SessionState::AwaitingMode:
            if (s.role != Role::Host) return protocol_error(s);
            return host_choose_mode(s, now, bytes);
        default:
            break;
    }
    if (!s.recv_key) return protocol_error(s);
    auto plain = proto::open_frame(*s.recv_key, bytes);
    if (!plain) return protocol_error(s);
    auto msg = proto::decode_peer_msg(*plain);
    if (!msg) return protocol_error(s);
    return s.role == Role::Host ? host_dispatch(s, now, std::move(*msg))
                                : viewer_dispatch(s, std::move(*msg));
}

}  // namespace tavro
