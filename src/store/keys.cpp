/*
 * Creates, protects and unprotects the data key of a database and derives the row keys from it. A
 * random key is protected into a blob for storage; at each open the blob is unprotected and
 * expanded under two labels into independent keys. Both protection calls must pass the same
 * entropy text, or a stored blob no longer opens.
 */
#include "store/keys.h"

#include <string_view>

#include "core/fatal.h"
#include "platform/protect.h"

namespace tavro {

namespace {
// These bind stored rows to their keys: changing them makes every database unreadable.
constexpr std::string_view kEntropy = "tavro-dk-v1";
constexpr std::string_view kEncLabel = "tavro row enc 1";
constexpr std::string_view kIdxLabel = "tavro row idx 1";
static_assert(kEntropy.size() == 11 && kEncLabel.size() == 15 && kIdxLabel.size() == 15);

// HKDF-Expand to one 32-byte block: HMAC(prk, label || 0x01).
Key32 expand_label(const Key32& prk, std::string_view label) {
    Bytes info(label.begin(), label.end());
    // The block counter of HKDF-Expand. A single block needs no earlier output, so a 15-byte label
    // gives 16 bytes of input.
    info.push_back(1);
    return hmac_sha256(prk, info);
}

KeyError key_error(const ProtectError& e) {
    return KeyError{e.transient, e.text};
}
}  // namespace

// Moving a byte array only copies it, so the source has to be cleared explicitly.
DataKey::DataKey(DataKey&& o) noexcept : enc_key(o.enc_key), idx_key(o.idx_key) {
    o.clear();
}

DataKey& DataKey::operator=(DataKey&& o) noexcept {
    // Without this test a self-move would wipe the keys it should keep.
    if (this != &o) {
        enc_key = o.enc_key;
        idx_key = o.idx_key;
        o.clear();
    }
    return *this;
}

void DataKey::clear() {
    wipe(enc_key);
    wipe(idx_key);
}

UnprotectedKey::~UnprotectedKey() {
    // Growing to the capacity never reallocates and brings the spare bytes within reach of the
    // wipe.
    bytes.resize(bytes.capacity());
    wipe(bytes);
}

void new_data_key(RawKey& out) {
    if (!os_random(out.bytes)) fatal_stop("os rng");
}

ProtectedKey protect_data_key(const RawKey& key) {
    ProtectResult r = protect_data(key.bytes, as_bytes(kEntropy));
    ProtectedKey out;
    if (!r.ok()) {
        out.error = key_error(*r.error);
        return out;
    }
    out.blob = std::move(r.data);
    return out;
}

UnprotectedKey unprotect_data_key(std::span<const std::uint8_t> blob) {
    ProtectResult r = unprotect_data(blob, as_bytes(kEntropy));
    UnprotectedKey out;
    if (!r.ok()) {
        out.error = key_error(*r.error);
        return out;
    }
    out.bytes = std::move(r.data);
    return out;
}

DataKey derive_row_keys(std::span<const std::uint8_t, 32> data_key) {
    Key32 prk = hkdf_extract({}, data_key);
    DataKey k;
    k.enc_key = expand_label(prk, kEncLabel);
    k.idx_key = expand_label(prk, kIdxLabel);
    // Both row keys can be computed from this value, so it is zeroed too.
    wipe(prk);
    return k;
}

}  // namespace tavro
