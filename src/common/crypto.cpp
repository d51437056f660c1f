/*
 * Supplies random bytes, hashing, key derivation, constant-time comparison and memory wiping. hkdf
 * chains hkdf_extract and hkdf_expand, and extraction goes through hmac_sha256. Nothing here calls
 * crypto_init, so a program runs it before the rest. HMAC states and intermediate keys are zeroed
 * before returning; the returned buffers are the caller's to wipe.
 */
#include "common/crypto.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace tavro {

void crypto_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // sodium_init gives 1 when the library is already set up and -1 on failure, so only a
        // failure ends the process.
        if (sodium_init() < 0) std::abort();
    });
}

namespace {
bool getrandom_fill(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool urandom_fill(std::span<std::uint8_t> out) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // End of file counts as failure too; a read of 0 bytes would otherwise repeat forever.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}
}  // namespace

bool os_random(std::span<std::uint8_t> out) {
    if (out.empty()) return true;
    // The fallback fills `out` from its start again, over whatever getrandom had already written.
    return getrandom_fill(out) || urandom_fill(out);
}

Key32 sha256(std::span<const std::uint8_t> data) {
    Key32 out;
    crypto_hash_sha256(out.data(), data.data(), data.size());
    return out;
}

Key32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    crypto_auth_hmacsha256_state st;
    // The multi-part calls take a key of any length; the one-shot call wants exactly 32 bytes.
    crypto_auth_hmacsha256_init(&st, key.data(), key.size());
    crypto_auth_hmacsha256_update(&st, data.data(), data.size());
    Key32 out;
    crypto_auth_hmacsha256_final(&st, out.data());
    sodium_memzero(&st, sizeof st);
    return out;
}

Key32 hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm) {
    static const Key32 zero{};
    return hmac_sha256(salt.empty() ? std::span<const std::uint8_t>(zero) : salt, ikm);
}

Bytes hkdf_expand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info,
                  std::size_t length) {
    Bytes out;
    // The one-byte counter can number 255 blocks of 32 bytes, 8160 in all; a longer request yields
    // an empty result.
    if (length > 255 * 32) return out;
    out.reserve(length);
    Key32 t{};
    std::size_t tlen = 0;
    for (std::uint8_t counter = 1; out.size() < length; ++counter) {
        crypto_auth_hmacsha256_state st;
        crypto_auth_hmacsha256_init(&st, prk.data(), prk.size());
        // tlen is 0 in the first round, so no earlier block goes in; later rounds chain the
        // previous one.
        crypto_auth_hmacsha256_update(&st, t.data(), tlen);
        crypto_auth_hmacsha256_update(&st, info.data(), info.size());
        crypto_auth_hmacsha256_update(&st, &counter, 1);
        crypto_auth_hmacsha256_final(&st, t.data());
        sodium_memzero(&st, sizeof st);
        tlen = t.size();
        // For length 80 the rounds take 32, 32 and 16 bytes.
        const std::size_t take = std::min<std::size_t>(t.size(), length - out.size());
        out.insert(out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(take));
    }
    sodium_memzero(t.data(), t.size());
    return out;
}

Bytes hkdf(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
           std::span<const std::uint8_t> info, std::size_t length) {
    Key32 prk = hkdf_extract(salt, ikm);
    Bytes out = hkdf_expand(prk, info, length);
    sodium_memzero(prk.data(), prk.size());
    return out;
}

bool ct_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    // Empty buffers may have a null data pointer, so they never reach sodium_memcmp.
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(void* p, std::size_t n) {
    if (n) sodium_memzero(p, n);
}

}  // namespace tavro
