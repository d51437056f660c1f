/*
 * Runs one side of a SPAKE2 exchange, turning a shared password into a shared key. start() derives
 * the scalars and hashes and builds the outgoing message; finish() checks the peer's message,
 * removes its password blinding and hashes the transcript. Both sides get the same secret only if
 * password, both identities and both messages agree. finish() reports no password mismatch: the
 * secrets simply differ, so the caller has to compare or confirm them.
 */
#include "proto/src/spake2.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace tavro::proto {

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise be local to this source.
const Key32 kSpake2M = {0x15, 0xcf, 0xd1, 0x8e, 0x38, 0x59, 0x52, 0x98, 0x2b, 0x6a, 0x8f,
                        0x8c, 0x78, 0x54, 0x96, 0x3b, 0x58, 0xe3, 0x43, 0x88, 0xc8, 0xe6,
                        0xda, 0xe8, 0x91, 0xdb, 0x75, 0x64, 0x81, 0xa0, 0x23, 0x12};
const Key32 kSpake2N = {0xf0, 0x4f, 0x2e, 0x7e, 0xb7, 0x34, 0xb2, 0xa8, 0xf8, 0xb4, 0x72,
                        0xea, 0xf9, 0xc3, 0xc6, 0x32, 0x57, 0x6a, 0xc6, 0x4a, 0xea, 0x65,
                        0x0b, 0x49, 0x6a, 0x8a, 0x20, 0xff, 0x00, 0xe5, 0x83, 0xc3};

namespace {

constexpr std::string_view kPwInfo = "SPAKE2 pw";

// Maps a password of any length to a scalar below the group order. Reducing 48 bytes, far more
// than the order's roughly 32, keeps the result close to uniform.
Key32 password_scalar(std::span<const std::uint8_t> password) {
    Bytes wide = hkdf({}, password, as_bytes(kPwInfo), 48);
    // The library reads the 48 bytes big-endian; libsodium reduces 64 little-endian.
    std::array<std::uint8_t, 64> le{};
    // Reversal puts the least significant byte first; the 16 bytes left at zero are the high end,
    // so the number is unchanged.
    std::reverse_copy(wide.begin(), wide.end(), le.begin());
    Key32 s;
    crypto_core_ed25519_scalar_reduce(s.data(), le.data());
    wipe(wide);
    wipe(le);
    return s;
}

}  // namespace

Result<Spake2> Spake2::start(Spake2Side side, std::span<const std::uint8_t> password,
                             std::string_view id_a, std::string_view id_b,
                             std::span<const std::uint8_t, 64> random) {
    crypto_init();
    Spake2 s;
    s.side_ = side;
    std::array<std::uint8_t, 64> wide;
    // The reduction takes a plain 64-byte buffer, so the caller's random bytes are copied and only
    // this copy is wiped. The caller still owns the original.
    std::copy(random.begin(), random.end(), wide.begin());
    crypto_core_ed25519_scalar_reduce(s.scalar_.data(), wide.data());
    wipe(wide);
    s.pw_scalar_ = password_scalar(password);
    s.pw_hash_ = sha256(password);
    s.id_a_hash_ = sha256(as_bytes(id_a));
    s.id_b_hash_ = sha256(as_bytes(id_b));

    // Each side blinds with its own point; finish() must subtract the other one.
    const Key32& blind = side == Spake2Side::A ? kSpake2M : kSpake2N;
    Key32 xg, pw_blind;
    // The noclamp forms keep the scalars exactly as the library uses them; they refuse a
    // zero scalar, which only a broken random source or password hash could give.
    if (crypto_scalarmult_ed25519_base_noclamp(xg.data(), s.scalar_.data()) != 0 ||
        crypto_scalarmult_ed25519_noclamp(pw_blind.data(), s.pw_scalar_.data(), blind.data()) != 0)
        return err("spake2: degenerate scalar");
    s.msg_[0] = static_cast<std::uint8_t>(side);
    // Offset 1 skips the side byte, so the point fills bytes 1 to 32 of the 33-byte message.
    if (crypto_core_ed25519_add(s.msg_.data() + 1, xg.data(), pw_blind.data()) != 0)
        return err("spake2: point addition failed");
    wipe(xg);
    return s;
}

Spake2::Spake2(Spake2&& o) noexcept
    : side_(o.side_),
      scalar_(o.scalar_),
      pw_scalar_(o.pw_scalar_),
      pw_hash_(o.pw_hash_),
      id_a_hash_(o.id_a_hash_),
      id_b_hash_(o.id_b_hash_),
      msg_(o.msg_) {
    // The arrays were copied, so the source still holds the secrets until this wipes them. A
    // moved-from object must not be used for finish().
    o.clear();
}

Spake2& Spake2::operator=(Spake2&& o) noexcept {
    if (this != &o) {
        side_ = o.side_;
        scalar_ = o.scalar_;
        pw_scalar_ = o.pw_scalar_;
        pw_hash_ = o.pw_hash_;
        id_a_hash_ = o.id_a_hash_;
        id_b_hash_ = o.id_b_hash_;
        msg_ = o.msg_;
        o.clear();
    }
    return *this;
}

Spake2::~Spake2() {
    clear();
}

// Wipes only what depends on the password or the secret scalar. The identity hashes and the
// message, which is sent to the peer anyway, stay.
void Spake2::clear() {
    wipe(scalar_);
    wipe(pw_scalar_);
    wipe(pw_hash_);
}

Result<Key32> Spake2::finish(std::span<const std::uint8_t> inbound) const {
    if (inbound.size() != kSpake2MsgSize) return err("spake2: message length");
    const auto peer = side_ == Spake2Side::A ? Spake2Side::B : Spake2Side::A;
    // Side A (0x41) accepts only 0x42 and side B only 0x41, so two ends started on the same side
    // fail here.
    if (inbound[0] != static_cast<std::uint8_t>(peer)) return err("spake2: wrong side");
    const std::uint8_t* t_peer = inbound.data() + 1;
    if (crypto_core_ed25519_is_valid_point(t_peer) != 1) return err("spake2: invalid element");
    // An echo of our own point is refused even when its side byte was changed to the peer's.
    if (std::memcmp(t_peer, msg_.data() + 1, 32) == 0) return err("spake2: reflected message");

    // For side A the peer sent y*G + pw*N; subtracting pw*N leaves y*G, and multiplying by x gives
    // x*y*G. Side B reaches the same point from x*G.
    const Key32& unblind = side_ == Spake2Side::A ? kSpake2N : kSpake2M;
    Key32 pw_unblind, diff, k;
    if (crypto_scalarmult_ed25519_noclamp(pw_unblind.data(), pw_scalar_.data(), unblind.data()) !=
        0)
        return err("spake2: degenerate scalar");
    // A difference of identity, or a product landing on it, is refused by libsodium.
    if (crypto_core_ed25519_sub(diff.data(), t_peer, pw_unblind.data()) != 0 ||
        crypto_scalarmult_ed25519_noclamp(k.data(), scalar_.data(), diff.data()) != 0)
        return err("spake2: invalid element");

    // The transcript order is fixed by side, not by who sent what; hashing our own point first on
    // both ends would give two different secrets.
    const std::uint8_t* t_a = side_ == Spake2Side::A ? msg_.data() + 1 : t_peer;
    const std::uint8_t* t_b = side_ == Spake2Side::A ? t_peer : msg_.data() + 1;
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    crypto_hash_sha256_update(&st, pw_hash_.data(), 32);
    crypto_hash_sha256_update(&st, id_a_hash_.data(), 32);
    crypto_hash_sha256_update(&st, id_b_hash_.data(), 32);
    crypto_hash_sha256_update(&st, t_a, 32);
    crypto_hash_sha256_update(&st, t_b, 32);
    crypto_hash_sha256_update(&st, k.data(), 32);
    Key32 secret;
    crypto_hash_sha256_final(&st, secret.data());
    wipe(&st, sizeof st);
    wipe(k);
    wipe(diff);
    return secret;
}

}  // namespace tavro::proto
