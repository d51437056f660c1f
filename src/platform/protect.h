#pragma once
// Protection of small secrets (the store's data key) bound to this user account.
//
// A blob is sealed with XChaCha20-Poly1305 under a 32-byte per-user master key that lives
// outside the data directory, in <home>/.local/share/tavro/protect.key, where <home> is the
// account's home directory from the password database: the environment does not move it
// (TAVRO_PROTECT_KEY names another file, for tests). A key found only where earlier builds
// kept it (under XDG_DATA_HOME or HOME) is copied there. A key file of the wrong length is
// set aside, bytes kept, when a new key is needed. A key file that other accounts can read
// is made private again when it is ours, and reported on standard error when it is not.
// The optional entropy is part of the associated data, so a blob opens only with the
// entropy it was made with.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/crypto.h"

namespace tavro {

struct ProtectError {
    // True when the failure may pass (the key file exists but cannot be read right now):
    // callers must not treat the protected data as lost.
    bool transient = false;
    std::string text;  // "CryptProtectData: ..." or "CryptUnprotectData: ..."
};

struct ProtectResult {
    std::vector<std::uint8_t> data;
    std::optional<ProtectError> error;
    bool ok() const { return !error.has_value(); }
};

// Seals `data`; creates the master key on first use.
ProtectResult protect_data(std::span<const std::uint8_t> data,
                           std::span<const std::uint8_t> entropy);

// Opens a blob made by protect_data with the same entropy. Never creates the master key:
// without it no existing blob can open.
ProtectResult unprotect_data(std::span<const std::uint8_t> blob,
                             std::span<const std::uint8_t> entropy);

// The blob format apart from the key file: a version byte, the 24-byte nonce, then the
// data sealed with XChaCha20-Poly1305 under `key`, the entropy in the associated data.
// True when `blob` has the shape of one (the version, room for nonce and tag).
bool protected_blob_well_formed(std::span<const std::uint8_t> blob);
std::vector<std::uint8_t> seal_protected_blob(std::span<const std::uint8_t> data,
                                              std::span<const std::uint8_t> entropy,
                                              const Key32& key,
                                              std::span<const std::uint8_t, 24> nonce);
// The data, or nothing when the blob is malformed or does not open under key and entropy.
std::optional<std::vector<std::uint8_t>> open_protected_blob(std::span<const std::uint8_t> blob,
                                                             std::span<const std::uint8_t> entropy,
                                                             const Key32& key);

// The master key file in use (empty when the account's home is unknown).
std::filesystem::path protect_key_path();

// Test hooks: make the next calls fail as if the key file could not be made or read.
enum class ProtectFault { None, ProtectFails, UnprotectFails, UnprotectTransient };
void set_protect_fault(ProtectFault fault);

// Test hook: the account's home directory, in place of the password database's.
void set_protect_user_home(std::optional<std::filesystem::path> home);

}  // namespace tavro
