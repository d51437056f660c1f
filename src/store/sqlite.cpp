/*
 * Wraps SQLite calls and turns their result codes into Status values. A statement keeps a pointer
 * to the Conn that prepared it, so that object must stay in place until the statement is done.
 * Errors from exec, prepare and step go through the connection's note, which remembers file
 * damage.
 */
#include "store/sqlite.h"

namespace tavro::sql {

std::pair<Conn, Status> Conn::open(const std::string& name, int flags) {
    sqlite3* h = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &h, flags, nullptr);
    Conn c(h);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. Its message belongs to that
        // handle, so it is copied before the close.
        Error e{rc, h ? sqlite3_errmsg(h) : sqlite3_errstr(rc)};
        c.close();
        return {Conn(), e};
    }
    sqlite3_extended_result_codes(h, 1);
    return {std::move(c), Status()};
}

void Conn::close() {
    // With statements still open, close_v2 puts off the real close until the last one is
    // finalized.
    if (h_) sqlite3_close_v2(h_);
    h_ = nullptr;
}

const Error& Conn::note(const Error& e) const {
    // Compares the low byte, so extended codes count too: 267 & 0xff is 11, SQLITE_CORRUPT.
    if (e.from_sqlite() && (e.primary() == SQLITE_CORRUPT || e.primary() == SQLITE_NOTADB))
        damaged_ = true;
    return e;
}

Error Conn::last_error(int rc) const {
    // Falls back to rc, since a code of 0 would pass for an error of this layer.
    return Error{sqlite3_extended_errcode(h_) ? sqlite3_extended_errcode(h_) : rc,
                 sqlite3_errmsg(h_)};
}

Status Conn::exec(const char* sql) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(h_, sql, nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return {};
    Error e{sqlite3_extended_errcode(h_), msg ? msg : sqlite3_errmsg(h_)};
    if ((e.code & 0xff) == SQLITE_OK) e.code = rc;
    sqlite3_free(msg);
    return note(e);
}

std::pair<Stmt, Status> Stmt::prepare(const Conn& conn, const char* sql) {
    Stmt s;
    s.conn_ = &conn;
    const int rc = sqlite3_prepare_v2(conn.get(), sql, -1, &s.s_, nullptr);
    if (rc != SQLITE_OK) return {std::move(s), conn.note(conn.last_error(rc))};
    // Blank or comment-only text prepares without an error but gives no statement.
    if (!s.s_) return {std::move(s), layer_error("empty statement")};
    return {std::move(s), Status()};
}

Status Stmt::bind_blob(int idx, std::span<const std::uint8_t> b) {
    // A zero-length blob still binds as a blob, never as NULL.
    static const std::uint8_t empty = 0;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the span need not outlive this call.
    const int rc =
        sqlite3_bind_blob64(s_, idx, b.empty() ? &empty : b.data(), b.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return Error{rc, sqlite3_errmsg(conn_->get())};
    return {};
}

Status Stmt::bind_int64(int idx, std::int64_t v) {
    const int rc = sqlite3_bind_int64(s_, idx, v);
    if (rc != SQLITE_OK) return Error{rc, sqlite3_errmsg(conn_->get())};
    return {};
}

std::pair<Step, Status> Stmt::step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return {Step::Row, {}};
    if (rc == SQLITE_DONE) return {Step::Done, {}};
    sqlite3* h = conn_->get();
    return {Step::Done,
            conn_->note(Error{sqlite3_extended_errcode(h) ? sqlite3_extended_errcode(h) : rc,
                              sqlite3_errmsg(h)})};
}

Status Stmt::run() {
    for (;;) {
        auto [st, status] = step();
        if (!status) return status;
        if (st == Step::Done) return {};
    }
}

std::vector<std::uint8_t> Stmt::column_bytes(int col) const {
    // The blob is fetched before its length because fetching may convert the value and change its
    // size.
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, col));
    const int n = sqlite3_column_bytes(s_, col);
    if (!p || n <= 0) return {};
    return {p, p + n};
}

}  // namespace tavro::sql
