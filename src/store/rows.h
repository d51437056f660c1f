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

// One kv row as read: its plaintext, or the stored bytes of a row that is there but does
// not open (a value that is not a blob counts as such); neither when the row is absent or
// on a database error.
struct KvRead {
    RowId id{};
    std::optional<Bytes> value;
    std::optional<Bytes> damaged;
};
KvRead store_kv_read(const sql::Conn& conn, const DataKey& key, std::string_view name);

// The plaintext of kv row `name`; nothing when absent, on any database error, or when
// the row fails authentication (which is logged).
std::optional<Bytes> store_kv_get(const sql::Conn& conn, const DataKey& key, std::string_view name);

// Keeps the bytes of a kv row that did not open in the table kv_damaged (made when first
// needed), once per distinct row id and bytes, so that replacing the row loses nothing;
// the newest kKeptDamagedRows stay. `unix_secs` is when it was found.
inline constexpr int kKeptDamagedRows = 64;
sql::Status store_keep_damaged_kv(sql::Conn& conn, const RowId& id,
                                  std::span<const std::uint8_t> stored, std::int64_t unix_secs);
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
