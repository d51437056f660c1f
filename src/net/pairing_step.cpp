/*
 * Feeds one received payload to the session's pairing and turns the result into actions for the
 * caller to carry out. Until the pairing is done, a step yields at most a reply. The finishing
 * step stores the keys and moves the session on: a host waits for the hello, a caller sends it and
 * waits to be accepted.
 */
#include "core/fatal.h"
#include "net/session.h"
#include "proto/src/pairing.h"

namespace tavro {

SessionActions pairing_step(Session& s, MonoTime now, std::span<const std::uint8_t> payload) {
    // The pairing is dropped once it finishes, so a further payload after that ends the session.
    if (!s.pairing) return session_close(s, CloseKind::ProtocolError);
    proto::PairingStepResult r = proto::pairing_step(*s.pairing, payload);
    if (r.failure) {
        if (*r.failure == proto::PairingFailure::Random)
            fatal_stop("Error: the system random source failed");
        return session_close(s, *r.failure == proto::PairingFailure::WrongPassword
                                    ? CloseKind::WrongPassword
                                    : CloseKind::ProtocolError);
    }
    SessionActions out;
    if (r.confirmation_sent) s.tag_sent = true;
    // Queued before the hello below, so the pairing reply comes first in the action list.
    if (!r.reply.empty()) push_session_action(out, act::SendRelay{std::move(r.reply)});
    if (!r.done) return out;

    // Assigning over an earlier key wipes it.
    s.send_key = std::move(r.done->send);
    s.recv_key = std::move(r.done->recv);
    s.sas = std::move(r.done->check_code);
    s.pairing.reset();
    if (s.role == Role::Host) {
        s.state = SessionState::AwaitingHello;
        s.deadline = now + session_timeouts::kAwaitHello;
        return out;
    }
    s.state = SessionState::AwaitingAccept;
    s.deadline = now + session_timeouts::kAwaitAccept;
    push_event(out, ev::OutgoingProgress{s.sid, OutgoingPhase::KeysAgreed});
    if (s.sas) push_event(out, ev::Sas{s.sid, *s.sas});
    // Needs the send key stored above.
    if (!send_sealed(s, proto::caller_hello(s.name, s.want_control), out))
        return session_close(s, CloseKind::ProtocolError);  // the events above are dropped
    push_event(out, ev::OutgoingProgress{s.sid, OutgoingPhase::HelloSent});
    return out;
}

}  // namespace tavro
