#pragma once
// One relay session with one peer, as pure code: every operation takes the session, the
// received bytes and the time, and returns the actions to carry out, in order. Nothing
// here does input or output.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "net/clock.h"
#include "net/frame_decode.h"
#include "net/frame_token.h"
#include "net/session_action.h"
#include "proto/src/pairing.h"
#include "proto/src/peer_msg.h"
#include "proto/src/relay_msg.h"
#include "proto/src/seal.h"

namespace tavro {

class FrameDecoder;

enum class Role : std::uint8_t { Viewer = 0, Host = 1 };
enum class SessionMode : std::uint8_t { Unset = 0, Password = 1, Open = 2 };

// The numbers are part of the contract with the relay loop and the command dispatch.
enum class SessionState : std::uint8_t {
    AwaitingMode = 0,    // host: waiting for the first handshake message
    Pairing = 1,         // both: handshake under way
    AwaitingAccept = 2,  // viewer: keys confirmed, Hello sent
    AwaitingHello = 3,   // host: keys confirmed
    AutoAccepting = 4,   // host: Hello in password mode, capture being made
    Asking = 5,          // host: Hello in passwordless mode, the user is asked
    Open = 6,
    Closed = 7,
};

// Deadlines of the states below Open.
namespace session_timeouts {
inline constexpr std::chrono::seconds kHandshake{20};  // creation to keys (both sides)
inline constexpr std::chrono::seconds kAwaitAccept{130};
inline constexpr std::chrono::seconds kAwaitHello{20};
inline constexpr std::chrono::seconds kAutoAccept{10};
inline constexpr std::chrono::seconds kAsking{120};
}  // namespace session_timeouts

inline constexpr std::size_t kMaxChatBytes = 4096;
// What a viewer's GUI may hold unreleased, in bytes of decoded pixels: a host that
// ignores acknowledgements must not grow the viewer's memory without bound, while one
// within its window must never be cut off, however it splits its frames into messages.
// A host within its window of two frames leaves at most the rest of the frame being
// acknowledged, two more frames and the newest message unreleased, so four whole frames
// bound it. The frames are those actually held: after a change of screen size the GUI
// may still hold frames of the old size, so the largest held frame (or the new one, when
// larger) sets the bound; never less than 64 MiB.
inline constexpr std::uint64_t kMinHeldFrameLimit = 64ull << 20;
// Every held message counts at least this much, so a flood of empty frames is bounded too.
inline constexpr std::uint64_t kMinHeldFrameCharge = 4096;
constexpr std::uint64_t held_frame_limit(std::uint64_t largest_frame_pixels) {
    // No frame the viewer takes is larger; the cap keeps the product from wrapping.
    const std::uint64_t pixels =
        largest_frame_pixels < kMaxFramePixels ? largest_frame_pixels : kMaxFramePixels;
    const std::uint64_t frames = 4 * pixels * 4;
    return frames > kMinHeldFrameLimit ? frames : kMinHeldFrameLimit;
}

enum class CloseKind : std::uint8_t {
    HangUp,         // ended on this side
    PeerBye,        // the peer sent Bye
    Relay,          // the relay ended the session (reason in CloseReason::relay)
    RelayLost,      // the relay connection dropped
    ProtocolError,  // a protocol violation or a failed seal
    Timeout,        // a state deadline passed, or the host timed out before accepting
    WrongPassword,  // key confirmation failed
    Declined,       // the request was refused
    CaptureFailed,  // the host's capture gave up
};

struct CloseReason {
    CloseKind kind = CloseKind::HangUp;
    proto::RelayCloseReason relay = proto::RelayCloseReason::Peer;  // for CloseKind::Relay

    CloseReason(CloseKind k) : kind(k) {}  // NOLINT: a plain kind reads naturally
    static CloseReason relay_closed(proto::RelayCloseReason r) {
        CloseReason c(CloseKind::Relay);
        c.relay = r;
        return c;
    }
    bool operator==(const CloseReason&) const = default;
};

struct Session {
    std::optional<proto::SealKey> send_key;
    std::optional<proto::SealKey> recv_key;
    std::optional<proto::PairingRecord> pairing;  // only while pairing
    std::string name;                             // viewer: own name; host: the peer's cleaned name
    std::optional<std::string> password;          // host: the normalized one-time password
    std::optional<std::string> sas;               // passwordless: the 4-digit check code
    bool ack_pending = false;                     // viewer: a FrameAck is owed
    std::uint32_t ack_seq = 0;                    // viewer: seq of the last received frame
    MonoTime deadline{};                          // states below Open
    std::shared_ptr<FrameToken> frame_token = std::make_shared<FrameToken>();
    std::shared_ptr<FrameDecoder> decoder;  // viewer: buffers and workers kept between frames
    std::uint32_t sid = 0;
    std::uint32_t cursor_features = 0;  // bit 0: cursor channel on
    bool open_allowed = false;          // host: a passwordless request may be taken
    bool open_refused = false;          // host: this passwordless request was refused
    Role role = Role::Viewer;
    bool want_control = false;
    bool control = false;      // granted
    bool tag_sent = false;     // viewer: its confirmation tag went out
    bool peer_cursor = false;  // host: the viewer draws the remote cursor itself
    bool caps_sent = false;    // host: Caps sent, the viewer's awaited
    bool caps_done = false;
    bool first_frame = false;  // viewer
    SessionMode mode = SessionMode::Unset;
    SessionState state = SessionState::AwaitingMode;
};

// Host, on the relay's Incoming. `password` is the current one-time password, if any.
Session make_host_session(std::uint32_t sid, MonoTime now, bool open_allowed,
                          std::optional<std::string> password);
// Viewer, on the relay's Paired, with the caller's pairing already begun.
Session make_viewer_session(std::uint32_t sid, MonoTime now, proto::PairingRecord pairing,
                            std::string own_name, bool want_control, bool open_mode);

// One binary relay message for this session (the payload after the sid).
SessionActions session_on_message(Session& s, MonoTime now, std::span<const std::uint8_t> bytes);

// Runs one handshake message of a session in state Pairing.
SessionActions pairing_step(Session& s, MonoTime now, std::span<const std::uint8_t> payload);

// The host's answer to the viewer; width and height are those of the capture backend (0, 0
// when none could be made, which refuses the request). Only for a host in AutoAccepting or
// Asking; otherwise nothing.
SessionActions accept_request(Session& s, bool accept, bool control, std::uint32_t width,
                              std::uint32_t height);

// Encodes, seals and appends SendRelay. False, appending nothing, when there is no send
// key or encoding or sealing fails.
bool send_sealed(Session& s, const proto::PeerMsg& message, SessionActions& actions);

// Sends the owed FrameAck once the GUI holds no frame but the newest.
SessionActions send_frame_ack(Session& s);

// The one way a session ends: the Bye to the peer, the GUI event and the Teardown.
// Empty when the session is closed already.
SessionActions session_close(Session& s, CloseReason reason);

// Closes with Timeout when a state below Open has reached its deadline; else nothing.
SessionActions session_check_deadline(Session& s, MonoTime now);

// Viewer input, sent only while open with control granted. A failed seal sends nothing.
SessionActions send_remote_input(Session& s, const proto::RemoteInput& item);
// Chat of 1..4096 bytes on an open session (either role); anything else is dropped.
SessionActions send_chat_text(Session& s, std::string_view text);

// Splits the flags marker (U+0001 then one of U+0010..U+001F) off a Hello name.
std::pair<std::string, std::uint8_t> split_name_flags(std::string_view name);
// A received name made safe to show: control characters, format characters (direction
// marks, overrides, isolates, zero-width characters) and line and paragraph separators
// dropped, at most 64 characters, trimmed, "?" when nothing is left.
std::string sanitize_peer_name(std::string_view text);

// The GUI codes of a close, by the close tables. A viewer still connecting gets a
// ConnectError (`in_pairing`: the old state was Pairing rather than AwaitingAccept).
ConnectError connect_error_for(const CloseReason& reason, bool in_pairing, SessionMode mode,
                               bool tag_sent);
EndReason end_reason_for(const CloseReason& reason);

}  // namespace tavro
