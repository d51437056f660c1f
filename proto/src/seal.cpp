/*
 * Encrypts and authenticates frames under a SealKey, and prefixes relay payloads with a session
 * id. A sealed frame is the type byte, the 8-byte counter, the ciphertext and the 16-byte tag. The
 * key's counter gives both the nonce and the expected frame number, so the receiver must open
 * frames in the order they were sealed, starting from the same counter and session id as the
 * sender.
 */
#include "proto/src/seal.h"

#include <sodium.h>

namespace tavro::proto {

namespace {

// No frame is sealed under this value: the increment after it would wrap to 0 and start repeating
// nonces under the same key.
constexpr std::uint64_t kLastCounter = ~std::uint64_t{0};

// Fills from the low byte backwards: 0x0102 puts 2 in p[7], 1 in p[6] and zeros before them.
void put_be64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

std::uint64_t get_be64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// Nonce: four zero bytes, then the counter big-endian.
std::array<std::uint8_t, 12> nonce_of(std::uint64_t counter) {
    std::array<std::uint8_t, 12> n{};
    put_be64(n.data() + 4, counter);
    return n;
}

}  // namespace

SealKey::SealKey(const Key32& k, std::uint32_t sid, std::uint64_t start)
    : key(k),
      counter(start),
      aad{static_cast<std::uint8_t>(sid >> 24), static_cast<std::uint8_t>(sid >> 16),
          static_cast<std::uint8_t>(sid >> 8), static_cast<std::uint8_t>(sid)} {}

// Copying the array leaves the source's bytes in place, so they are wiped here to keep a single
// live copy of the key.
SealKey::SealKey(SealKey&& o) noexcept : key(o.key), counter(o.counter), aad(o.aad) {
    wipe(o.key);
}

SealKey& SealKey::operator=(SealKey&& o) noexcept {
    // Without this test a self-move would wipe the key it is meant to keep.
    if (this != &o) {
        wipe(key);
        key = o.key;
        counter = o.counter;
        aad = o.aad;
        wipe(o.key);
    }
    return *this;
}

SealKey::~SealKey() {
    wipe(key);
}

Result<Bytes> seal_frame(SealKey& key, std::span<const std::uint8_t> plaintext) {
    if (key.counter == kLastCounter) return err(kErrCounterExhausted);
    Bytes out(kSealOverhead + plaintext.size());
    out[0] = kPayloadSealed;
    put_be64(out.data() + 1, key.counter);
    const auto nonce = nonce_of(key.counter);
    std::uint8_t* ct = out.data() + 9;
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(
        ct, ct + plaintext.size(), nullptr, plaintext.data(), plaintext.size(), key.aad.data(),
        key.aad.size(), nullptr, nonce.data(), key.key.data());
    ++key.counter;
    return out;
}

Result<Bytes> open_frame(SealKey& key, std::span<const std::uint8_t> payload) {
    if (payload.size() < kSealOverhead) return err("sealed frame too short");
    if (payload[0] != kPayloadSealed) return err("not a sealed frame");
    const std::uint64_t counter = get_be64(payload.data() + 1);
    // Refuses replayed, skipped and reordered frames before any decryption. A refused frame leaves
    // the counter alone, so the expected frame can still be opened later.
    if (counter != key.counter) return err("frame out of order");
    // A 30-byte payload gives n = 5: ciphertext in bytes 9 to 13, tag in 14 to 29. A payload of
    // exactly 25 bytes opens to an empty plaintext.
    const std::size_t n = payload.size() - kSealOverhead;
    const std::uint8_t* ct = payload.data() + 9;
    const auto nonce = nonce_of(counter);
    Bytes plain(n);
    // libsodium checks the tag in constant time before it decrypts anything.
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(plain.data(), nullptr, ct, n, ct + n,
                                                           key.aad.data(), key.aad.size(),
                                                           nonce.data(), key.key.data()) != 0)
        return err("frame authentication failed");
    // The tag was good, but advancing would wrap the counter to 0, so the plaintext is discarded.
    if (counter == kLastCounter) {
        wipe(plain);
        return err(kErrCounterExhausted);
    }
    key.counter = counter + 1;
    return plain;
}

Result<Bytes> relay_frame(std::uint32_t sid, std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxRelayPayload) return err("relay payload too large");
    Bytes out;
    out.reserve(4 + payload.size());
    out.push_back(static_cast<std::uint8_t>(sid >> 24));
    out.push_back(static_cast<std::uint8_t>(sid >> 16));
    out.push_back(static_cast<std::uint8_t>(sid >> 8));
    out.push_back(static_cast<std::uint8_t>(sid));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<RelayBinary> parse_relay_frame(std::span<const std::uint8_t> msg) {
    if (msg.size() < 4) return std::nullopt;
    // Widening each byte before its shift keeps a first byte of 0x80 or more out of the sign bit
    // of int.
    const std::uint32_t sid = (std::uint32_t{msg[0]} << 24) | (std::uint32_t{msg[1]} << 16) |
                              (std::uint32_t{msg[2]} << 8) | msg[3];
    return RelayBinary{sid, msg.subspan(4)};
}

}  // namespace tavro::proto
