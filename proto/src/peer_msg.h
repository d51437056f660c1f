#pragma once
// The thirteen binary peer messages carried inside sealed frames.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/crypto.h"
#include "common/result.h"

namespace tavro::proto {

// Largest encoded PeerMsg: with the 25 bytes of sealing it fills a relay payload exactly.
inline constexpr std::size_t kMaxPeerMsgSize = 1'048'547;

// One changed rectangle of a frame, as JPEG.
struct Tile {
    std::uint16_t x = 0, y = 0, w = 0, h = 0;
    Bytes jpeg;
    bool operator==(const Tile&) const = default;
};

enum class ByeReason : std::uint8_t { Closed = 0, Protocol = 1, Timeout = 2, CaptureFailed = 3 };

// Capability bit of Caps.features: the viewer takes CursorShape and CursorPos.
inline constexpr std::uint32_t kCapCursorChannel = 1;

namespace peer {
struct Hello {
    std::uint16_t version = 1;
    std::string name;               // display name followed by the flags marker
    std::uint8_t want_control = 0;  // choice: 0 or 1
    bool operator==(const Hello&) const = default;
};
struct Accept {
    bool ok = false;
    std::uint8_t control = 0;  // choice: 0 or 1
    std::uint32_t width = 0, height = 0;
    bool operator==(const Accept&) const = default;
};
struct Frame {
    std::uint32_t seq = 0, width = 0, height = 0;
    std::vector<Tile> tiles;  // empty: heartbeat
    bool operator==(const Frame&) const = default;
};
struct FrameAck {
    std::uint32_t seq = 0;
    bool operator==(const FrameAck&) const = default;
};
struct MouseMove {
    std::uint16_t x = 0, y = 0;
    bool operator==(const MouseMove&) const = default;
};
struct MouseButton {
    std::uint8_t button = 0;
    bool pressed = false;
    bool operator==(const MouseButton&) const = default;
};
struct Wheel {
    std::int16_t dx = 0, dy = 0;
    bool operator==(const Wheel&) const = default;
};
struct Key {
    std::uint16_t scan = 0;
    bool extended = false, pressed = false;
    bool operator==(const Key&) const = default;
};
struct Chat {
    std::string text;
    bool operator==(const Chat&) const = default;
};
struct Bye {
    std::uint8_t reason = 0;  // ByeReason as sent; any byte decodes
    bool operator==(const Bye&) const = default;
};
struct Caps {
    std::uint32_t features = 0;
    bool operator==(const Caps&) const = default;
};
struct CursorShape {
    std::uint32_t id = 0;
    std::uint16_t w = 0, h = 0, hot_x = 0, hot_y = 0;
    Bytes rgba;
    bool operator==(const CursorShape&) const = default;
};
struct CursorPos {
    std::uint16_t x = 0, y = 0;
    bool visible = false;
    std::uint32_t shape = 0;
    bool operator==(const CursorPos&) const = default;
};
}  // namespace peer

// The variant index is the wire tag.
using PeerMsg = std::variant<peer::Hello, peer::Accept, peer::Frame, peer::FrameAck,
                             peer::MouseMove, peer::MouseButton, peer::Wheel, peer::Key, peer::Chat,
                             peer::Bye, peer::Caps, peer::CursorShape, peer::CursorPos>;

inline constexpr char kErrPeerMsgTooLarge[] = "peer message too large";
inline constexpr char kErrPeerMsgDecode[] = "peer message decode error";

// Fails only with kErrPeerMsgTooLarge.
Result<Bytes> encode_peer_msg(const PeerMsg& m);
// Strict and all-or-nothing; fails only with kErrPeerMsgDecode.
Result<PeerMsg> decode_peer_msg(std::span<const std::uint8_t> in);
// False only for an unacceptable CursorShape.
bool validate_peer_msg(const PeerMsg& m);

}  // namespace tavro::proto
