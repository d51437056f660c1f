/*
 * Ends sessions and translates the reason into the code the GUI is given. Closing marks the
 * session Closed first, then lists the actions in the order the pump must run them: a sealed Bye
 * where one applies, an event for the GUI, and the Teardown that removes the session. Which event
 * is sent depends on the role and on the state the session was in, so that state is saved before
 * it is overwritten. The deadline check ends overdue sessions through the same path.
 */
#include "net/session.h"

namespace tavro {

ConnectError connect_error_for(const CloseReason& reason, bool in_pairing, SessionMode mode,
                               bool tag_sent) {
    using proto::RelayCloseReason;
    switch (reason.kind) {
        case CloseKind::HangUp:  // reported as SessionEnded by the caller
        case CloseKind::PeerBye:
        case CloseKind::Declined:
            return ConnectError::Denied;
        case CloseKind::Relay:
            switch (reason.relay) {
                case RelayCloseReason::Peer:
                    // The host closes a request it will not or cannot take before any key
                    // exists; what the viewer had sent tells the cases apart.
                    if (!in_pairing) return ConnectError::Denied;
                    // In password mode a Peer close after the viewer's tag went out gives
                    // WrongPassword, and one before it gives Busy. In Open mode the answer is
                    // OpenRefused whatever tag_sent holds.
                    if (mode == SessionMode::Open) return ConnectError::OpenRefused;
                    return tag_sent ? ConnectError::WrongPassword : ConnectError::Busy;
                case RelayCloseReason::Offline:
                    return ConnectError::Offline;
                case RelayCloseReason::Limit:
                    return ConnectError::Busy;
                case RelayCloseReason::Timeout:
                    return ConnectError::NoAnswer;
            }
            // A relay value outside the cases above ends here instead of falling through into
            // RelayLost.
            return ConnectError::VersionMismatch;
        case CloseKind::RelayLost:
            return ConnectError::Unreachable;
        case CloseKind::Timeout:
            return ConnectError::NoAnswer;
        case CloseKind::WrongPassword:
            return ConnectError::WrongPassword;
        case CloseKind::ProtocolError:
        case CloseKind::CaptureFailed:
            return ConnectError::VersionMismatch;
    }
    return ConnectError::VersionMismatch;
}

// Used once the session was open, and on the host also while the user was being asked. A relay
// Limit reads as PeerEnded here, whereas connect_error_for turns it into Busy.
EndReason end_reason_for(const CloseReason& reason) {
    using proto::RelayCloseReason;
    switch (reason.kind) {
        case CloseKind::HangUp:
        case CloseKind::Declined:
            return EndReason::EndedHere;
        case CloseKind::PeerBye:
            return EndReason::PeerEnded;
        case CloseKind::Relay:
            switch (reason.relay) {
                case RelayCloseReason::Peer:
                case RelayCloseReason::Limit:
                    return EndReason::PeerEnded;
                case RelayCloseReason::Offline:
                    return EndReason::PeerOffline;
                case RelayCloseReason::Timeout:
                    return EndReason::TimedOut;
            }
            return EndReason::PeerEnded;
        case CloseKind::RelayLost:
            return EndReason::ConnectionLost;
        case CloseKind::ProtocolError:
        case CloseKind::WrongPassword:
            return EndReason::ProtocolError;
        case CloseKind::Timeout:
            return EndReason::TimedOut;
        case CloseKind::CaptureFailed:
            return EndReason::CaptureFailed;
    }
    return EndReason::ProtocolError;
}

SessionActions session_close(Session& s, CloseReason reason) {
    SessionActions out;
    // A second close yields no actions, so a session gets one Teardown and at most one closing
    // event even when several causes arrive together.
    if (s.state == SessionState::Closed) return out;
    const SessionState old = s.state;
    s.state = SessionState::Closed;
    const CloseKind k = reason.kind;

    // The pump's on_teardown counts this flag towards the passwordless lockout. A viewer that
    // leaves while the user is still being asked does not set it.
    if (s.mode == SessionMode::Open && old == SessionState::Asking && s.role == Role::Host &&
        (k == CloseKind::Timeout || k == CloseKind::Declined))
        s.open_refused = true;

    // Stays empty for PeerBye, Relay, RelayLost, WrongPassword and Declined, so those closes add
    // no Bye here.
    std::optional<proto::ByeReason> bye;
    switch (k) {
        case CloseKind::HangUp:
            bye = proto::ByeReason::Closed;
            break;
        case CloseKind::ProtocolError:
            bye = proto::ByeReason::Protocol;
            break;
        case CloseKind::Timeout:
            bye = proto::ByeReason::Timeout;
            break;
        case CloseKind::CaptureFailed:
            bye = proto::ByeReason::CaptureFailed;
            break;
        default:
            break;
    }
    // Best effort: without a key the peer learns of the end from the relay.
    if (bye && s.send_key)
        (void)send_sealed(s, proto::peer::Bye{static_cast<std::uint8_t>(*bye)}, out);

    // The host's GUI hears nothing of a session that ends before the user was asked or the session
    // opened, AutoAccepting included.
    if (s.role == Role::Host) {
        if (old == SessionState::Asking || old == SessionState::Open)
            push_event(out, ev::SessionEnded{s.sid, end_reason_for(reason)});
    } else if (old == SessionState::Pairing || old == SessionState::AwaitingAccept) {
        if (k == CloseKind::HangUp)
            push_event(out, ev::SessionEnded{s.sid, EndReason::EndedHere});
        else
            push_event(out, ev::ConnectFailed{connect_error_for(
                                reason, old == SessionState::Pairing, s.mode, s.tag_sent)});
    } else if (old == SessionState::Open) {
        push_event(out, ev::SessionEnded{s.sid, end_reason_for(reason)});
    }

    const bool relay_knows = k == CloseKind::Relay || k == CloseKind::RelayLost;
    // The host's Bye tells the viewer, whose own close then ends the relay session.
    const bool asking_ran_out =
        s.role == Role::Host && k == CloseKind::Timeout && old == SessionState::Asking;
    // A hang-up on an open session gives {true, false}, a host's failed key confirmation {true,
    // true}, and a host's Asking timeout {false, false}.
    push_session_action(out, act::Teardown{!relay_knows && !asking_ran_out,
                                           k == CloseKind::WrongPassword && s.role == Role::Host});
    return out;
}

SessionActions session_check_deadline(Session& s, MonoTime now) {
    // Relies on the numeric order of SessionState, in which Open and Closed come last and have no
    // deadline. A time exactly equal to the deadline already counts as expired.
    if (s.state >= SessionState::Open || now < s.deadline) return {};
    return session_close(s, CloseKind::Timeout);
}

}  // namespace tavro
