#include "store/db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/text.h"
#include "store/log.h"

namespace tavro {

namespace {

// Runs at every open, so each statement must do nothing when its object exists. UNIQUE on
// recent.peer allows one row per peer, and AUTOINCREMENT keeps the ids of deleted chat rows from
// being used again, so id order stays insertion order.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v BLOB);\n"
    "CREATE TABLE IF NOT EXISTS kv(k BLOB PRIMARY KEY, v BLOB);\n"
    "CREATE TABLE IF NOT EXISTS recent(id INTEGER PRIMARY KEY, peer BLOB UNIQUE, v BLOB);\n"
    "CREATE TABLE IF NOT EXISTS chat(id INTEGER PRIMARY KEY AUTOINCREMENT, peer BLOB, v BLOB);\n"
    "CREATE INDEX IF NOT EXISTS chat_peer_id ON chat(peer, id);";

StoreOpenError unreadable(std::string m) {
    return {StoreOpenError::Unreadable, std::move(m)};
}
StoreOpenError unavailable(std::string m) {
    return {StoreOpenError::Unavailable, std::move(m)};
}

// The meta value 'schema' as read: absent, or its storage class and integer value.
struct SchemaMark {
    bool present = false;
    int type = SQLITE_NULL;
    std::int64_t value = 0;
};

// A missing row is not an error here: `out` keeps its defaults and schema_body decides what the
// absence means.
std::optional<StoreOpenError> read_schema(const sql::Conn& conn, SchemaMark& out) {
    auto [stmt, st] = sql::Stmt::prepare(conn, "SELECT v FROM meta WHERE k='schema'");
    if (!st) return classify_open_error(st.error());
    auto [step, ss] = stmt.step();
    if (!ss) return classify_open_error(ss.error());
    if (step == sql::Step::Row) {
        out.present = true;
        // Kept beside the value because SQLite converts on read: a stored text '1' would also come
        // back as the integer 1.
        out.type = stmt.column_type(0);
        out.value = stmt.column_int64(0);
    }
    return std::nullopt;
}

std::optional<StoreOpenError> read_dk(const sql::Conn& conn, std::optional<Bytes>& out) {
    auto [stmt, st] = sql::Stmt::prepare(conn, "SELECT v FROM meta WHERE k='dk'");
    if (!st) return classify_open_error(st.error());
    auto [step, ss] = stmt.step();
    if (!ss) return classify_open_error(ss.error());
    if (step == sql::Step::Row) {
        if (stmt.column_type(0) != SQLITE_BLOB)
            return classify_open_error(sql::layer_error("invalid column type for dk"));
        out = stmt.column_bytes(0);
    }
    return std::nullopt;
}

// Leaves meta out of the sum, so zero means that no user data is stored yet.
std::optional<StoreOpenError> count_rows(const sql::Conn& conn, std::int64_t& out) {
    auto [stmt, st] = sql::Stmt::prepare(
        conn,
        "SELECT (SELECT COUNT(*) FROM kv)+(SELECT COUNT(*) FROM recent)+(SELECT COUNT(*) FROM "
        "chat)");
    if (!st) return classify_open_error(st.error());
    auto [step, ss] = stmt.step();
    if (!ss) return classify_open_error(ss.error());
    if (step != sql::Step::Row) return classify_open_error(sql::layer_error("no row"));
    out = stmt.column_int64(0);
    return std::nullopt;
}

// `blob` chooses what goes into ?1: the bytes when it is set, otherwise `num`, which is ignored in
// the first case.
std::optional<StoreOpenError> insert_meta(const sql::Conn& conn, const char* sql_text,
                                          const Bytes* blob, std::int64_t num) {
    auto [stmt, st] = sql::Stmt::prepare(conn, sql_text);
    if (!st) return classify_open_error(st.error());
    auto b = blob ? stmt.bind_blob(1, *blob) : stmt.bind_int64(1, num);
    if (!b) return classify_open_error(b.error());
    if (auto r = stmt.run(); !r) return classify_open_error(r.error());
    return std::nullopt;
}

// Unprotects the stored blob and derives the row keys; the unprotected bytes are zeroed.
OpenResult<std::optional<DataKey>> keys_from_blob(const Bytes& blob) {
    UnprotectedKey raw = unprotect_data_key(blob);
    if (raw.error) {
        // A key store that exists but cannot be read right now loses nothing.
        return raw.error->transient ? unavailable(raw.error->text) : unreadable(raw.error->text);
    }
    // Must come before the fixed-size span below, which has undefined behaviour for a vector of
    // another length.
    if (raw.bytes.size() != 32) return unreadable("dk length");
    return std::optional<DataKey>(derive_row_keys(std::span<const std::uint8_t, 32>(raw.bytes)));
}

// Steps 2 to 6 of the schema setup, inside the open transaction.
OpenResult<std::optional<DataKey>> schema_body(sql::Conn& conn, bool create_key) {
    if (auto s = conn.exec(kSchema); !s) return classify_open_error(s.error());
    SchemaMark schema;
    if (auto e = read_schema(conn, schema)) return *e;
    std::optional<Bytes> dk;
    if (auto e = read_dk(conn, dk)) return *e;

    if (!schema.present) {
        std::int64_t count = 0;
        if (auto e = count_rows(conn, count)) return *e;
        // Without a schema row the file counts as new only if it is empty in every other respect.
        // With 3 rows, or with a key already stored, going on would create a second key that
        // cannot open the existing rows.
        if (count > 0 || dk) return unreadable("schema missing");
        if (auto e = insert_meta(conn, "INSERT INTO meta(k,v) VALUES('schema', ?1)", nullptr, 1))
            return *e;
        if (!create_key) return std::optional<DataKey>();
        Bytes blob;
        {
            // The inner block ends the life of `raw`, which zeroes the plain key before the blob
            // is written to the database.
            RawKey raw;
            new_data_key(raw);
            ProtectedKey p = protect_data_key(raw);
            // Nothing is lost when protection fails: store_init_schema rolls the new tables and
            // the schema row back, and the next open starts afresh.
            if (p.error) return unavailable(p.error->text);
            blob = std::move(p.blob);
        }
        if (auto e = insert_meta(conn, "INSERT INTO meta(k,v) VALUES('dk', ?1)", &blob, 0))
            return *e;
        // The key in use is always the one that unprotects from the stored blob.
        return keys_from_blob(blob);
    }
    // Version 1 is the only one accepted. An integer 2, or a 1 stored as text, ends in "schema
    // version" below.
    if (schema.type == SQLITE_INTEGER && schema.value == 1) {
        if (!create_key) return std::optional<DataKey>();
        if (!dk) return unreadable("dk missing");
        return keys_from_blob(*dk);
    }
    return unreadable("schema version");
}

// An embedded NUL would cut the name short once it is passed on as a C string, so a different file
// would be opened.
bool path_text(const std::filesystem::path& p, std::string& out) {
    out = p.string();
    return is_valid_utf8(out) && out.find('\0') == std::string::npos;
}

// The database holds every secret the program keeps: make it private to this user. A new
// file is created 0600 before SQLite sees it (its journal takes the same mode).
void make_private(const std::string& path) {
    // O_EXCL lets this succeed only when the file did not exist. SQLite takes the resulting empty
    // file for a new database.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    struct stat st;
    // Acts only when group or others hold some permission: 0644 becomes 0600 and 0755 becomes
    // 0700. A symbolic link is not a regular file to lstat, so its target's mode is left alone.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077))
        ::chmod(path.c_str(), st.st_mode & 0700);
}

// The file's pages, checked once at open (the file is small): a damaged page is found
// here rather than by a later read that would take it for a missing value.
std::optional<StoreOpenError> quick_check(const sql::Conn& conn) {
    auto [stmt, ps] = sql::Stmt::prepare(conn, "PRAGMA quick_check");
    if (!ps) return classify_open_error(ps.error());
    auto [step, ss] = stmt.step();
    if (!ss) return classify_open_error(ss.error());
    if (step != sql::Step::Row || stmt.column_type(0) != SQLITE_TEXT)
        return unreadable("quick_check gave no result");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    std::string result = text ? text : "";
    // An intact file gives the single row "ok", and otherwise each row describes a problem. The
    // first row is therefore enough to decide.
    if (result == "ok") return std::nullopt;
    std::replace(result.begin(), result.end(), '\n', ' ');  // one log line
    return unreadable("quick_check: " + result);
}

}  // namespace

// Appends to the file name, where the / operator would add a path component: "a.db" becomes
// "a.db.damaged".
std::filesystem::path damage_marker_for(const std::filesystem::path& db_path) {
    std::filesystem::path p = db_path;
    p += ".damaged";
    return p;
}

bool stop_writes_if_damaged(StoreDb& db, bool& newly) {
    newly = false;
    if (db.writes_stopped) return true;
    if (!db.conn.damaged()) return false;
    // A latch: later calls return at the first test with `newly` false, so the log line and the
    // marker are not repeated.
    db.writes_stopped = newly = true;
    store_log("db damaged; no more writes to it this run");
    if (!db.damage_marker.empty()) {
        const int fd =
            ::open(db.damage_marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);  // without it the next open's check still finds the damage
    }
    return true;
}

// Decides the fate of the user's file. Codes that speak of its content or shape make it
// unreadable, while others, such as a busy lock or a full disk, say nothing against the data and
// must not cause the file to be set aside.
StoreOpenError classify_open_error(const sql::Error& e) {
    if (!e.from_sqlite()) return unreadable(e.text);
    switch (e.primary()) {
        case SQLITE_CORRUPT:
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
        case SQLITE_NOTADB:
            return unreadable(e.text);
        default:
            return unavailable(e.text);
    }
}

OpenResult<std::optional<DataKey>> store_init_schema(sql::Conn& conn, bool create_key) {
    // IMMEDIATE takes the write lock before the first read. Two processes opening a new file thus
    // cannot both find it without a schema and each create a key: the second one waits, then reads
    // what the first has stored.
    if (auto s = conn.exec("BEGIN IMMEDIATE"); !s) return classify_open_error(s.error());
    auto r = schema_body(conn, create_key);
    // The rollback also removes a schema row inserted just before the failure. If it stayed
    // without its key, the next open would stop at "dk missing".
    if (!r.ok()) {
        (void)conn.exec("ROLLBACK");
        return r;
    }
    if (auto s = conn.exec("COMMIT"); !s) {
        // The blob behind these keys may not have reached the file, so rows sealed with them could
        // be lost for good.
        if (r.value()) r.value()->clear();
        // Leave no transaction open on a connection that may live on.
        if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
        return classify_open_error(s.error());
    }
    return r;
}

OpenResult<OpenedDb> store_open_connection(const std::filesystem::path& db_path) {
    std::string name;
    if (!path_text(db_path, name)) return unavailable("path is not valid unicode");
    make_private(name);
    auto [conn, st] = sql::Conn::open(name, kFileOpenFlags);
    // A failure to open says nothing about the content, so it skips the classification and is
    // always Unavailable.
    if (!st) return unavailable(st.error().text);

    // Set before the first statement, so that a lock held by another process is waited for, up to
    // 2 seconds, in all the steps below.
    const int rc = sqlite3_busy_timeout(conn.get(), 2000);
    if (rc != SQLITE_OK) return classify_open_error(conn.last_error(rc));
    {
        auto [stmt, ps] = sql::Stmt::prepare(conn, "PRAGMA journal_mode=DELETE");
        if (!ps) return classify_open_error(ps.error());
        auto [step, ss] = stmt.step();
        if (!ss) return classify_open_error(ss.error());
        if (step != sql::Step::Row || stmt.column_type(0) != SQLITE_TEXT)
            return classify_open_error(sql::layer_error("journal_mode gave no text"));
    }
    if (auto s = conn.exec("PRAGMA synchronous=FULL"); !s) return classify_open_error(s.error());
    if (auto s = conn.exec("PRAGMA secure_delete=ON"); !s) return classify_open_error(s.error());
    if (auto e = quick_check(conn)) return *e;

    auto init = store_init_schema(conn, true);
    if (!init.ok()) return init.error();
    // The inner optional is never empty here: with create_key true, each successful path of
    // schema_body ends in keys_from_blob, which returns a key or an error.
    return OpenedDb{std::move(conn), std::move(*init.value())};
}

}  // namespace tavro
