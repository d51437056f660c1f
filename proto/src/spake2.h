#pragma once
// SPAKE2 over Ed25519, asymmetric sides A and B, wire-compatible with the python-spake2
// 0.8 library under its default Ed25519 parameters:
//   M, N   = its arbitrary elements from the seeds "M" and "N"
//   pw     = HKDF-SHA256(salt "", password, info "SPAKE2 pw", 48 bytes) as a big-endian
//            number mod L
//   T      = x*G + pw*M (side A) or y*G + pw*N (side B); message = side byte, T
//   K      = x*(T_peer - pw*N) (side A), y*(T_peer - pw*M) (side B)
//   secret = SHA-256(SHA-256(pw) | SHA-256(idA) | SHA-256(idB) | T_A | T_B | K)
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/crypto.h"
#include "common/result.h"

namespace tavro::proto {

enum class Spake2Side : std::uint8_t { A = 0x41, B = 0x42 };

inline constexpr std::size_t kSpake2MsgSize = 33;
using Spake2Msg = std::array<std::uint8_t, kSpake2MsgSize>;

// Compressed Ed25519 points, fixed by the library's seeds.
extern const Key32 kSpake2M;
extern const Key32 kSpake2N;

// One side of one exchange. The secret scalar is wiped when the object goes away.
class Spake2 {
  public:
    // `random` is 64 bytes read as a little-endian number mod L: the secret scalar.
    static Result<Spake2> start(Spake2Side side, std::span<const std::uint8_t> password,
                                std::string_view id_a, std::string_view id_b,
                                std::span<const std::uint8_t, 64> random);

    Spake2(Spake2&& o) noexcept;
    Spake2& operator=(Spake2&& o) noexcept;
    Spake2(const Spake2&) = delete;
    Spake2& operator=(const Spake2&) = delete;
    ~Spake2();

    // Side byte followed by T.
    const Spake2Msg& message() const { return msg_; }

    // Fails when the inbound message is not 33 bytes, carries the wrong side byte, is
    // not a valid prime-order point, reflects our own message, or leads to the identity.
    Result<Key32> finish(std::span<const std::uint8_t> inbound) const;

  private:
    Spake2() = default;
    void clear();

    Spake2Side side_ = Spake2Side::A;
    Key32 scalar_{};     // x or y
    Key32 pw_scalar_{};  // pw mod L, little-endian
    Key32 pw_hash_{}, id_a_hash_{}, id_b_hash_{};
    Spake2Msg msg_{};
};

}  // namespace tavro::proto
