#pragma once
// Sealed rows: row ids are keyed hashes of logical names, values are XChaCha20-Poly1305
// sealed under associated data binding them to their table and row id.
//
// The record operations take the open connection and the caller holds its lock for the
// whole call; the others are pure and run on any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/crypto.h"
#include "store/keys.h"
#include "store/records_json.h"
#include "store/sqlite.h"

namespace tavro {

using RowId = Key32;

inline constexpr std::string_view kTableKv = "kv";
inline constexpr std::string_view kTableRecent = "recent";
inline constexpr std::string_view kTableChat = "chat";

// Sealed value = nonce (24) || ciphertext || tag (16).
inline constexpr std::size_t kSealOverhead = 40;

// "peer:" and the peer id zero-padded to at least nine digits: the logical name of a
// peer's recent row and chat rows.
std::string peer_row_name(std::uint32_t peer);

RowId row_id(const DataKey& key, std::span<const std::uint8_t> name);
inline RowId row_id(const DataKey& key, std::string_view name) {
    return row_id(key, as_bytes(name));
}

// `table` is the bare table name ("kv", "recent", "chat"); the result is the name, one
// NUL byte, then the id.
Bytes row_aad(std::string_view table, std::span<const std::uint8_t> id);

// Stops the process with "os rng" when no nonce can be drawn.
Bytes seal_row(const DataKey& key, std::span<const std::uint8_t> aad,
               std::span<const std::uint8_t> plaintext);
std::optional<Bytes> open_row(const DataKey& key, std::span<const std::uint8_t> aad,
                              std::span<const std::uint8_t> stored);

// The plaintext of kv row `name`; nothing when absent, on any database error, or when
// the row fails authentication (which is logged).
std::optional<Bytes> store_kv_get(const sql::Conn& conn, const DataKey& key, std::string_view name);

sql::Status store_kv_put(const sql::Conn& conn, const DataKey& key, std::string_view name,
                         std::span<const std::uint8_t> value);

// The newest `limit` chat messages of `peer`, oldest first; rows that fail to open or to
// read are logged and skipped.
std::vector<ChatRec> store_load_chat(const sql::Conn& conn, const DataKey& key, std::uint32_t peer,
                                     std::size_t limit);

// The recent connections in table order; rows that fail to open, parse or match their
// peer column are logged and skipped.
std::vector<RecentRec> store_load_recents(const sql::Conn& conn, const DataKey& key);

}  // namespace tavro
