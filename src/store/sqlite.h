#pragma once
// Thin RAII types over the SQLite C API. Every error keeps SQLite's result code and text;
// errors raised by this layer itself (a column of another type, a missing row) carry
// code 0 so callers can tell the two apart. A connection remembers whether any statement
// on it found the file damaged (SQLITE_CORRUPT or SQLITE_NOTADB).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::sql {

struct Error {
    int code = 0;  // SQLite's extended result code; 0 for an error of this layer
    std::string text;
    bool from_sqlite() const { return code != 0; }
    int primary() const { return code & 0xff; }
};

// Success, or an error.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Error e) : e_(std::move(e)) {}
    bool ok() const { return !e_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *e_; }

  private:
    std::optional<Error> e_;
};

class Conn {
  public:
    Conn() = default;
    explicit Conn(sqlite3* h) : h_(h) {}
    Conn(Conn&& o) noexcept
        : h_(std::exchange(o.h_, nullptr)), damaged_(std::exchange(o.damaged_, false)) {}
    Conn& operator=(Conn&& o) noexcept {
        if (this != &o) {
            close();
            h_ = std::exchange(o.h_, nullptr);
            damaged_ = std::exchange(o.damaged_, false);
        }
        return *this;
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn() { close(); }

    // Opens `name` with exactly `flags`. On failure the error carries SQLite's text.
    static std::pair<Conn, Status> open(const std::string& name, int flags);

    sqlite3* get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void close();  // errors of the close are ignored

    // Runs one or more statements without parameters.
    Status exec(const char* sql);
    // The connection's current error as an Error.
    Error last_error(int rc) const;
    bool in_transaction() const { return h_ && !sqlite3_get_autocommit(h_); }

    // True once a statement on this connection failed because the file is damaged.
    bool damaged() const { return damaged_; }
    // Records an error of a statement on this connection; returns it unchanged.
    const Error& note(const Error& e) const;

  private:
    sqlite3* h_ = nullptr;
    // Written only while the caller holds the connection's lock, like every statement.
    mutable bool damaged_ = false;
};

enum class Step { Row, Done };

class Stmt {
  public:
    Stmt() = default;
    Stmt(Stmt&& o) noexcept : s_(std::exchange(o.s_, nullptr)), conn_(o.conn_) {}
    Stmt& operator=(Stmt&&) = delete;
    Stmt(const Stmt&) = delete;
    ~Stmt() {
        if (s_) sqlite3_finalize(s_);
    }

    // Prepares one constant statement.
    static std::pair<Stmt, Status> prepare(const Conn& conn, const char* sql);

    Status bind_blob(int idx, std::span<const std::uint8_t> b);
    Status bind_int64(int idx, std::int64_t v);

    // Runs one step; Row when a row is ready to read.
    std::pair<Step, Status> step();
    // Steps to the end, refusing nothing (for statements without a result).
    Status run();
    // Ready to run again, with every parameter unbound.
    void reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }

    int column_type(int col) const { return sqlite3_column_type(s_, col); }
    std::int64_t column_int64(int col) const { return sqlite3_column_int64(s_, col); }
    std::vector<std::uint8_t> column_bytes(int col) const;

    sqlite3_stmt* get() const { return s_; }

  private:
    sqlite3_stmt* s_ = nullptr;
    const Conn* conn_ = nullptr;
};

inline Error layer_error(std::string text) {
    return Error{0, std::move(text)};
}

}  // namespace tavro::sql
