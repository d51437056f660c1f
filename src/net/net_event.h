#pragma once
// What the network thread tells the GUI: the NetEvent record and its code tables.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "net/frame_decode.h"

namespace tavro {

enum class RelayState : std::uint8_t { Connecting = 0, Online = 1, Offline = 2 };

// Connecting carries no text; Online the own 9-digit ID; Offline the reason.
struct RelayStatus {
    RelayState state = RelayState::Connecting;
    std::string text;
    bool operator==(const RelayStatus&) const = default;
};

// The code of ConnectFailed.
enum class ConnectError : std::uint8_t {
    NotFound = 0,
    Offline = 1,
    Busy = 2,
    RateLimited = 3,
    WrongPassword = 4,
    Denied = 5,
    NoAnswer = 6,
    Unreachable = 7,
    VersionMismatch = 8,
    OpenRefused = 9,
};

// The code of SessionEnded.
enum class EndReason : std::uint8_t {
    PeerEnded = 0,
    EndedHere = 1,
    PeerOffline = 2,
    TimedOut = 3,
    ProtocolError = 4,
    ConnectionLost = 5,
    CaptureFailed = 6,
};

// Progress of this copy's own connection attempt.
struct OutgoingMarker {
    enum class Kind : std::uint8_t { Idle, Requested, Paired };
    Kind kind = Kind::Idle;
    std::uint32_t sid = 0;  // meaningful when Paired

    static OutgoingMarker idle() { return {}; }
    static OutgoingMarker requested() { return {Kind::Requested, 0}; }
    static OutgoingMarker paired(std::uint32_t sid) { return {Kind::Paired, sid}; }
    bool is_idle() const { return kind == Kind::Idle; }
    bool is_paired_with(std::uint32_t s) const { return kind == Kind::Paired && sid == s; }
    bool operator==(const OutgoingMarker&) const = default;
};

// Phases of OutgoingProgress.
enum class OutgoingPhase : std::uint8_t { Paired = 0, KeysAgreed = 1, HelloSent = 2, Accepted = 3 };

namespace ev {
struct Relay {
    RelayStatus status;
};
struct OutgoingProgress {
    std::uint32_t sid = 0;
    OutgoingPhase phase = OutgoingPhase::Paired;
};
struct ConnectFailed {
    ConnectError code = ConnectError::NotFound;
};
struct IncomingRequest {
    std::uint32_t sid = 0;
    bool want_control = false;
    std::string name;  // cleaned
    std::string sas;   // 4 digits, or empty when there is no check code
};
struct PasswordSession {
    std::uint32_t sid = 0;
    bool control = false;
    std::string name;
};
struct Sas {
    std::uint32_t sid = 0;
    std::string text;
};
struct SessionStarted {
    std::uint32_t sid = 0;
    bool host = false;  // this side streams its screen
    bool control = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// Destroying it releases its tiles and its hold on the session's frame token.
struct FrameReady {
    std::uint32_t sid = 0;
    DecodedFrame frame;
};
struct ChatReceived {
    std::uint32_t sid = 0;
    std::string text;
};
struct SessionEnded {
    std::uint32_t sid = 0;
    EndReason code = EndReason::PeerEnded;
};
struct PasswordRenewed {
    std::string password;  // ddd-ddd
};
struct Presence {
    std::vector<std::string> online;
};
struct PeerCaps {
    std::uint32_t sid = 0;
    std::uint32_t features = 0;
};
struct CursorShape {
    std::uint32_t sid = 0;
    std::uint32_t id = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    std::uint16_t hot_x = 0;
    std::uint16_t hot_y = 0;
    std::vector<std::uint8_t> rgba;  // w * h * 4
};
struct CursorPos {
    std::uint32_t sid = 0;
    bool visible = false;
    std::uint16_t x = 0;  // fractions 0..65535 of the remote frame
    std::uint16_t y = 0;
    std::uint32_t shape = 0;  // 0 none
};
}  // namespace ev

// The variant index is the event's tag (0..14). Move-only, because of FrameReady.
using NetEvent =
    std::variant<ev::Relay, ev::OutgoingProgress, ev::ConnectFailed, ev::IncomingRequest,
                 ev::PasswordSession, ev::Sas, ev::SessionStarted, ev::FrameReady, ev::ChatReceived,
                 ev::SessionEnded, ev::PasswordRenewed, ev::Presence, ev::PeerCaps, ev::CursorShape,
                 ev::CursorPos>;

// The memory an event holds: the record and what it owns (texts, pixels). The weight of
// the event channel, by which the network thread sees how far behind the GUI is.
std::size_t net_event_bytes(const NetEvent& event);

// The event channel from the network thread to the GUI, weighed by `net_event_bytes`.
std::pair<Sender<NetEvent>, Receiver<NetEvent>> make_net_event_channel();

}  // namespace tavro
