#pragma once
// The data key of one database and the two row keys derived from it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/crypto.h"

namespace tavro {

// enc_key seals row values, idx_key makes row ids. Zeroed when released or moved from.
struct DataKey {
    Key32 enc_key{};
    Key32 idx_key{};

    DataKey() = default;
    DataKey(const DataKey&) = delete;
    DataKey& operator=(const DataKey&) = delete;
    DataKey(DataKey&& o) noexcept;
    DataKey& operator=(DataKey&& o) noexcept;
    ~DataKey() { clear(); }
    void clear();
};

// A raw 32-byte data key, zeroed when released.
struct RawKey {
    Key32 bytes{};
    RawKey() = default;
    RawKey(const RawKey&) = delete;
    RawKey& operator=(const RawKey&) = delete;
    ~RawKey() { wipe(bytes); }
};

// 32 bytes from the system random source; stops the process with "os rng" when it fails.
void new_data_key(RawKey& out);

struct KeyError {
    bool transient = false;  // the key store could not be read right now
    std::string text;        // "CryptProtectData: ..." / "CryptUnprotectData: ..."
};

struct ProtectedKey {
    std::vector<std::uint8_t> blob;
    std::optional<KeyError> error;
};
ProtectedKey protect_data_key(const RawKey& key);

// The unprotected bytes (of any length; zeroed with their spare capacity on release).
struct UnprotectedKey {
    std::vector<std::uint8_t> bytes;
    std::optional<KeyError> error;
    UnprotectedKey() = default;
    UnprotectedKey(UnprotectedKey&&) = default;
    UnprotectedKey(const UnprotectedKey&) = delete;
    ~UnprotectedKey();
};
UnprotectedKey unprotect_data_key(std::span<const std::uint8_t> blob);

// HKDF-SHA256 without salt, one 32-byte block per label.
DataKey derive_row_keys(std::span<const std::uint8_t, 32> data_key);

}  // namespace tavro
