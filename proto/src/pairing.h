#pragma once
// The pairing handshake as a pure engine: SPAKE2 between caller (side A) and host
// (side B), key confirmation, one ChaCha20-Poly1305 key per direction and, for open
// requests, a four-digit check code. The session layer feeds it received handshake
// payloads and sends what it returns; it does no input or output of its own.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/crypto.h"
#include "common/result.h"
#include "proto/src/peer_msg.h"
#include "proto/src/seal.h"
#include "proto/src/spake2.h"

namespace tavro::proto {

// SPAKE2 identities, the same on every copy.
inline constexpr std::string_view kIdCaller = "tavro-caller";
inline constexpr std::string_view kIdHost = "tavro-host";
inline constexpr std::string_view kIdCallerOpen = "tavro-caller-open";
inline constexpr std::string_view kIdHostOpen = "tavro-host-open";
// Key schedule labels.
inline constexpr std::string_view kLabelC2h = "tavro v1 c2h";
inline constexpr std::string_view kLabelH2c = "tavro v1 h2c";
inline constexpr std::string_view kLabelConfirm = "tavro v1 confirm";
inline constexpr std::string_view kLabelC2hOpen = "tavro v1 c2h open";
inline constexpr std::string_view kLabelH2cOpen = "tavro v1 h2c open";
inline constexpr std::string_view kLabelConfirmOpen = "tavro v1 confirm open";
inline constexpr std::string_view kLabelSasOpen = "tavro v1 sas open";
// The SPAKE2 password of open requests. A public protocol constant, not a secret and
// never a one-time password: open sessions are authorised by the host user after both
// users compare the check code.
inline constexpr std::string_view kOpenModePassword = "000000";

enum class Role : std::uint8_t { Caller, Host };

// Confirmation tag roles.
inline constexpr std::uint8_t kConfirmRoleCaller = 1;
inline constexpr std::uint8_t kConfirmRoleHost = 2;

// Output of the key schedule. The three keys are wiped on release and move-assign.
struct SessionKeys {
    Bytes transcript;  // message A then message B, side bytes included
    Key32 c2h{}, h2c{}, confirm{};
    std::optional<std::uint16_t> sas;  // open mode only, 0..9999

    SessionKeys() = default;
    SessionKeys(SessionKeys&& o) noexcept;
    SessionKeys& operator=(SessionKeys&& o) noexcept;
    SessionKeys(const SessionKeys&) = delete;
    SessionKeys& operator=(const SessionKeys&) = delete;
    ~SessionKeys();
};

// HKDF-Extract with the sid (4 bytes big-endian) as salt, then one expand per key.
SessionKeys derive_session_keys(const Key32& secret, std::uint32_t sid, bool open,
                                Bytes transcript);

// HMAC-SHA256(confirm, role byte | transcript).
Key32 confirm_mac(const Key32& confirm, std::uint8_t role,
                  std::span<const std::uint8_t> transcript);

inline constexpr char kErrWrongPassword[] = "wrong password";
// Success only for a 32-byte tag equal (in constant time) to the peer role's tag.
Status verify_confirm_mac(const SessionKeys& keys, std::uint8_t peer_role,
                          std::span<const std::uint8_t> transcript,
                          std::span<const std::uint8_t> tag);

// "{:04}" of the check code.
std::string sas_text(std::uint16_t sas);

// Six ASCII digits, White_Space and '-' skipped; anything else, or another digit count,
// gives nullopt.
std::optional<std::string> normalize_password(std::string_view typed);

// The Hello name: control characters (U+0000..U+001F, U+007F..U+009F) dropped, at most
// 64 characters kept, then the flags marker U+0001 U+0011 (cursor channel handled).
std::string hello_name(std::string_view own_name);
// The caller's first sealed message.
peer::Hello caller_hello(std::string_view own_name, bool want_control);

namespace pairing {
struct CallerSent {
    Spake2 spake;
    Spake2Msg msg_a{};
    bool msg_a_taken = false;
};
struct CallerConfirming {
    SessionKeys keys;
};
struct HostWaiting {
    std::string password;  // six ASCII digits
    bool open = false;
};
struct HostConfirming {
    SessionKeys keys;
};
struct Done {};
struct Failed {};
}  // namespace pairing

using PairingState =
    std::variant<pairing::CallerSent, pairing::CallerConfirming, pairing::HostWaiting,
                 pairing::HostConfirming, pairing::Done, pairing::Failed>;

// A session's handshake: the state plus what the key schedule needs.
struct PairingRecord {
    PairingState state{pairing::Failed{}};
    std::uint32_t sid = 0;
    bool open = false;
};

// Host: HostWaiting. Caller: SPAKE2 started as side A (64 bytes of system randomness).
// Fails only when the system random source fails, which the caller treats as fatal.
Result<PairingRecord> pairing_begin(Role role, std::uint32_t sid, bool open,
                                    std::string_view password);

// The caller's first handshake payload (type 4 when open, else 1, then message A), once.
std::optional<Bytes> take_first_message(PairingRecord& rec);

enum class PairingFailure : std::uint8_t {
    ProtocolError,
    WrongPassword,
    Random,  // the system random source failed: fatal for the process
};

// Keys of a completed handshake, ready to install.
struct PairingDone {
    SealKey send, recv;                     // counters 0, aad = sid
    std::optional<std::string> check_code;  // "{:04}" in open mode
};

struct PairingStepResult {
    std::optional<PairingFailure> failure;  // set: close the session with it
    Bytes reply;                            // handshake payload to relay; empty for none
    bool confirmation_sent = false;         // the caller's tag is in `reply`
    std::optional<PairingDone> done;        // completed: install, discard the record
};

// Runs one received handshake payload. On failure the state is left Failed; on
// completion it is Done.
PairingStepResult pairing_step(PairingRecord& rec, std::span<const std::uint8_t> payload);

}  // namespace tavro::proto
