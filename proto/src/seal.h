#pragma once
// Sealed frames (ChaCha20-Poly1305 with strict 64-bit counters) and the binary relay
// messages that carry them, addressed by a 4-byte big-endian session id.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/crypto.h"
#include "common/result.h"

namespace tavro::proto {

// Binary relay message: 4-byte sid + payload, at most 1 MiB in all.
inline constexpr std::size_t kMaxRelayMessage = 1'048'576;
inline constexpr std::size_t kMaxRelayPayload = kMaxRelayMessage - 4;
// Payload type bytes.
inline constexpr std::uint8_t kPayloadCallerPassword = 1;
inline constexpr std::uint8_t kPayloadHostReply = 2;
inline constexpr std::uint8_t kPayloadConfirm = 3;
inline constexpr std::uint8_t kPayloadCallerOpen = 4;
inline constexpr std::uint8_t kPayloadSealed = 0x10;
// Type byte, counter, tag.
inline constexpr std::size_t kSealOverhead = 1 + 8 + 16;

// One direction of a session's channel. The key bytes are wiped whenever the key is
// released or replaced; it can be moved, never copied.
struct SealKey {
    Key32 key{};
    // Sending: number of the next frame. Receiving: the number the next frame must carry.
    std::uint64_t counter = 0;
    std::array<std::uint8_t, 4> aad{};  // session id, big-endian

    SealKey() = default;
    SealKey(const Key32& k, std::uint32_t sid, std::uint64_t start = 0);
    SealKey(SealKey&& o) noexcept;
    SealKey& operator=(SealKey&& o) noexcept;
    SealKey(const SealKey&) = delete;
    SealKey& operator=(const SealKey&) = delete;
    ~SealKey();
};

inline constexpr char kErrCounterExhausted[] = "frame counter exhausted";

// Seals `plaintext` as frame number key.counter and advances the counter. Fails only
// when the counter is 2^64-1 (nothing sealed, key unchanged).
Result<Bytes> seal_frame(SealKey& key, std::span<const std::uint8_t> plaintext);

// Opens the next frame. Refuses a short payload, another type byte, any counter but the
// expected one, a bad tag and the last counter value; on success the counter moves past
// the frame, whatever its plaintext then decodes to.
Result<Bytes> open_frame(SealKey& key, std::span<const std::uint8_t> payload);

// sid in 4 big-endian bytes, then the payload; fails when the payload is over the limit.
Result<Bytes> relay_frame(std::uint32_t sid, std::span<const std::uint8_t> payload);

struct RelayBinary {
    std::uint32_t sid = 0;
    std::span<const std::uint8_t> payload;  // view into the message
};
// nullopt for a message shorter than 4 bytes (dropped by the receiver).
std::optional<RelayBinary> parse_relay_frame(std::span<const std::uint8_t> msg);

}  // namespace tavro::proto
