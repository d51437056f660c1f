#pragma once
// Small crypto primitives shared by the wire layer and the store, on libsodium.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tavro {

using Bytes = std::vector<std::uint8_t>;
using Key32 = std::array<std::uint8_t, 32>;

// Fills `out` from the system random source (getrandom, then /dev/urandom).
// Returns false when neither delivers; callers decide whether that is fatal.
[[nodiscard]] bool os_random(std::span<std::uint8_t> out);

// Calls sodium_init once; safe from any thread.
void crypto_init();

Key32 sha256(std::span<const std::uint8_t> data);
Key32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// RFC 5869 with SHA-256. An empty salt means 32 zero bytes.
Key32 hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm);
// Output length up to 255*32 bytes.
Bytes hkdf_expand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info,
                  std::size_t length);
Bytes hkdf(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
           std::span<const std::uint8_t> info, std::size_t length);

// Constant-time comparison of equal-length buffers; false when the lengths differ.
bool ct_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Overwrites memory with zeros in a way the compiler keeps.
void wipe(void* p, std::size_t n);
template <class C>
void wipe(C& c) {
    wipe(c.data(), c.size() * sizeof(typename C::value_type));
}

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace tavro
