#pragma once
// One prepared connection on a database file: flags, pragmas, schema check and the data
// key, with the classification of failures into "set the file aside" and "run in memory".
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "store/keys.h"
#include "store/sqlite.h"

namespace tavro {

struct StoreOpenError {
    enum Kind { Unreadable, Unavailable };
    Kind kind = Unavailable;
    std::string message;
};

// A value of T, or a StoreOpenError.
template <class T>
class [[nodiscard]] OpenResult {
  public:
    OpenResult(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    OpenResult(StoreOpenError e) : v_(std::in_place_index<1>, std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    const StoreOpenError& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, StoreOpenError> v_;
};

struct ChatKeep {
    std::uint64_t per_peer = 2000;
    std::uint64_t total = 20000;
};

// The connection and row keys shared by a Store and its writer. Every statement on
// `conn`, from any thread, runs while holding `conn_mu`; `key` is read without a lock.
// Lock order: conn_mu, then chat_keep_mu.
struct StoreDb {
    StoreDb(DataKey k, sql::Conn c, std::filesystem::path marker = {})
        : key(std::move(k)), conn(std::move(c)), damage_marker(std::move(marker)) {}

    const DataKey key;
    std::mutex conn_mu;
    sql::Conn conn;
    std::mutex chat_keep_mu;
    ChatKeep chat_keep;
    // Beside the database file: its presence makes the next open set the file aside.
    // Empty in memory.
    const std::filesystem::path damage_marker;
    bool writes_stopped = false;  // under conn_mu
};

// The marker that a file was found damaged while in use: "<db>.damaged".
std::filesystem::path damage_marker_for(const std::filesystem::path& db_path);

// With the connection lock held. Once a statement has found the file damaged, nothing
// more is written to it this run and its marker is left for the next open, which sets the
// file aside; the first time logs one line. True while writes are stopped; `newly` is set
// on the call that stopped them.
bool stop_writes_if_damaged(StoreDb& db, bool& newly);

struct OpenedDb {
    sql::Conn conn;
    DataKey key;
};

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, and with URI names.
inline constexpr int kFileOpenFlags = 0x8006;
inline constexpr int kMemoryOpenFlags = 0x8046;

// Opens and prepares one connection on `db_path` and checks its schema, creating the
// database and its protected key when the file is new.
OpenResult<OpenedDb> store_open_connection(const std::filesystem::path& db_path);

// Creates or checks the schema inside one transaction. With `create_key` returns the row
// keys of the stored (or newly made) data key; without it returns none.
OpenResult<std::optional<DataKey>> store_init_schema(sql::Conn& conn, bool create_key);

StoreOpenError classify_open_error(const sql::Error& e);

}  // namespace tavro
