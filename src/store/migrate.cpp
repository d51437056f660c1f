/*
 * Carries two legacy files, the relay identity and the settings text, into the database and
 * deletes them only once the copy is proven. run_legacy_migration gathers both into key/value
 * pairs and recents, write_legacy adds what the database lacks in one transaction, and
 * verify_legacy reads the result back. Deletion comes last, so a failed write or check leaves the
 * files for another attempt. A file that can't be parsed is set aside, and the other one still
 * migrates. Readable entries already stored win over legacy ones, so a repeated run doesn't undo
 * newer state.
 */
#include "store/migrate.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/crypto.h"
#include "common/text.h"
#include "store/legacy_text.h"
#include "store/log.h"
#include "store/records.h"
#include "store/records_json.h"
#include "store/rows.h"

namespace tavro {
namespace fs = std::filesystem;

namespace {

// Any error from status() counts as absent, so a path that can't be examined is skipped like a
// missing one.
bool present(const fs::path& p) {
    std::error_code ec;
    (void)fs::status(p, ec);
    return !ec;
}

// Appends to the full name instead of replacing the extension: identity.json with ".tmp" gives
// identity.json.tmp, not identity.tmp.
fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

// The relay token lives in these files: keep them private to the user.
void make_private(const fs::path& p) {
    std::error_code ec;
    // Replaces the whole mode, 0600 in POSIX terms. A failure is ignored, and the migration goes
    // on.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
}

// An empty file succeeds with an empty text. Text that isn't UTF-8 is refused here, before a
// parser sees it.
Result<std::string> read_text_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return err("cannot open");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return err("read error");
    if (!is_valid_utf8(text)) return err("not UTF-8");
    return text;
}

// The first digit can't be 0, so the accepted IDs are 100000000 to 999999999, the range
// read_settings_file applies to numeric IDs. The length test comes first because id[0] needs a
// non-empty text.
bool is_relay_id(std::string_view id) {
    return id.size() == 9 && id[0] >= '1' && id[0] <= '9' &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An identity the relay link can use: a 9-digit ID and a token.
std::optional<Identity> usable_identity(std::string_view text) {
    auto id = identity_from_json(text);
    if (!id || !is_relay_id(id->id) || id->token.empty()) return std::nullopt;
    return std::move(*id);
}

std::optional<Identity> read_identity(const fs::path& p) {
    auto text = read_text_file(p);
    if (!text) return std::nullopt;
    return usable_identity(*text);
}

// Whether the database already holds the entry: for "identity" only a usable one counts,
// so that a damaged stored identity never makes the legacy file look migrated.
bool holds_entry(const KvRead& stored, std::string_view name) {
    if (!stored.value) return false;
    // For other keys a value that opens is enough; its text isn't parsed.
    if (name != kIdentityKey) return true;
    return usable_identity(std::string_view(reinterpret_cast<const char*>(stored.value->data()),
                                            stored.value->size()))
        .has_value();
}

// A clock set before 1970 gives 0 instead of a negative time.
std::int64_t unix_secs_now() {
    const auto d = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

struct LegacySettings {
    std::vector<std::pair<std::string, std::string>> kv;
    std::vector<RecentRec> recents;
};

// All or nothing: an error anywhere gives nullopt and the caller sets the file aside. Missing keys
// are no error.
std::optional<LegacySettings> read_settings_file(const fs::path& p) {
    auto text = read_text_file(p);
    if (!text) return std::nullopt;
    auto map = parse_legacy_map(*text);
    if (!map) return std::nullopt;
    auto find = [&](std::string_view key) -> const std::string* {
        for (const auto& [k, v] : *map)
            if (k == key) return &v;
        return nullptr;
    };
    LegacySettings out;
    if (const std::string* state = find(kStateKey)) {
        auto recents = parse_legacy_state_recents(*state);
        if (!recents) return std::nullopt;
        // An ID without exactly nine digits drops that recent alone, not the file: 99999999 goes,
        // 100000000 stays.
        for (auto& r : *recents)
            if (r.id >= 100000000u && r.id <= 999999999u)
                out.recents.push_back(RecentRec{std::move(r.name), r.id, r.seen});
    }
    // Values are carried over as text, unchanged. Keys other than these three are left behind.
    for (std::string_view key : {kStateKey, kGuiMemoryKey, kWindowKey})
        if (const std::string* v = find(key)) out.kv.emplace_back(std::string(key), *v);
    return out;
}

// The result is ignored because the callers already have the first error to report.
void roll_back(sql::Conn& conn) {
    (void)conn.exec("ROLLBACK");
}

// Writes what the database does not hold yet, in one transaction on the store's own
// connection. Readable kv rows and stored recents are left as they are.
Status write_legacy(StoreDb& db, const std::vector<std::pair<std::string, std::string>>& kv,
                    const std::vector<RecentRec>& recents) {
    std::lock_guard lk(db.conn_mu);
    sql::Conn& conn = db.conn;
    // IMMEDIATE asks SQLite for the write lock now, so a busy database fails here, before the
    // stored rows are compared, and no other writer can change them until the commit.
    if (sql::Status s = conn.exec("BEGIN IMMEDIATE"); !s) return err(s.error().text);
    for (const auto& [key, value] : kv) {
        const KvRead stored = store_kv_read(conn, db.key, key);
        if (holds_entry(stored, key)) continue;
        // A row that is there but does not open gives way to the legacy value: its bytes
        // are kept first.
        sql::Status s;
        if (stored.damaged)
            s = store_keep_damaged_kv(conn, stored.id, *stored.damaged, unix_secs_now());
        // Skipped when keeping the damaged bytes failed, so those bytes are never overwritten
        // without a copy.
        if (s) s = store_kv_put(conn, db.key, key, as_bytes(value));
        if (!s) {
            roll_back(conn);
            return err(s.error().text);
        }
    }
    std::unordered_set<std::uint32_t> stored;
    for (const RecentRec& r : store_load_recents(conn, db.key)) stored.insert(r.id);
    // Recents are matched by ID alone: a stored row keeps its name and time even when the legacy
    // ones differ.
    for (const RecentRec& r : recents) {
        if (stored.count(r.id)) continue;
        const RowId id = row_id(db.key, peer_row_name(r.id));
        const std::string json = recent_rec_to_json(r);
        // The seal also covers the table and row ID through row_aad, which ties the value to this
        // row.
        const Bytes sealed = seal_row(db.key, row_aad(kTableRecent, id), as_bytes(json));
        // The set above isn't extended in this loop, so a peer listed twice gets here twice; OR
        // IGNORE turns a key conflict into no change instead of an error.
        auto [stmt, st] =
            sql::Stmt::prepare(conn, "INSERT OR IGNORE INTO recent(peer,v) VALUES(?1,?2)");
        if (st) st = stmt.bind_blob(1, id);
        if (st) st = stmt.bind_blob(2, sealed);
        if (st) st = stmt.run();
        if (!st) {
            roll_back(conn);
            return err(st.error().text);
        }
    }
    // A failed COMMIT, on a busy database for one, can leave the transaction open, while after
    // some errors SQLite has already ended it; hence the check before rolling back.
    if (sql::Status s = conn.exec("COMMIT"); !s) {
        // Do not leave the store's connection inside the failed transaction.
        if (conn.in_transaction()) roll_back(conn);
        return err(s.error().text);
    }
    return {};
}

// Through a second connection: every entry has a readable value and every legacy recent a
// readable row. A value that differs from the legacy one is the newer state and counts.
bool verify_legacy(const fs::path& db_path,
                   const std::vector<std::pair<std::string, std::string>>& kv,
                   const std::vector<RecentRec>& recents) {
    // Another connection sees only committed data, and the rows are opened with the key this
    // opening obtained, not the one in `db`.
    auto opened = store_open_connection(db_path);
    if (!opened.ok()) return false;
    OpenedDb second = std::move(opened.value());
    for (const auto& entry : kv)
        if (!holds_entry(store_kv_read(second.conn, second.key, entry.first), entry.first))
            return false;
    std::unordered_set<std::uint32_t> stored;
    for (const RecentRec& r : store_load_recents(second.conn, second.key)) stored.insert(r.id);
    return std::all_of(recents.begin(), recents.end(),
                       [&](const RecentRec& r) { return stored.count(r.id) > 0; });
}

}  // namespace

void set_aside_legacy_file(const fs::path& file) {
    store_log("legacy file unreadable: " + file.filename().string());
    const fs::path target = with_suffix(file, ".bad");
    std::error_code ec;
    fs::remove(target, ec);
    fs::rename(file, target, ec);
}

Status run_legacy_migration(StoreDb& db, const fs::path& db_path, const fs::path& data_dir) {
    const fs::path identity_file = data_dir / "identity.json";
    const fs::path data_sub = data_dir / "data";
    const fs::path settings_file = data_sub / kLegacySettingsName;
    const bool have_identity = present(identity_file);
    const bool have_settings = present(settings_file);
    if (!have_identity && !have_settings) return {};

    std::vector<std::pair<std::string, std::string>> kv;
    std::vector<RecentRec> recents;
    // A path is queued only after its file was parsed, so a file that was set aside is never
    // deleted.
    std::vector<fs::path> deletions;
    std::optional<Identity> identity;

    if (have_identity) {
        // Done before reading, so the file is restricted even if a later step fails.
        make_private(identity_file);
        identity = read_identity(identity_file);
        if (identity) {
            deletions.push_back(identity_file);
            deletions.push_back(with_suffix(identity_file, ".tmp"));
        } else {
            set_aside_legacy_file(identity_file);
            // An unreadable identity file may still contain a token, so the renamed copy is
            // restricted too.
            make_private(with_suffix(identity_file, ".bad"));
        }
    }
    if (have_settings) {
        if (auto settings = read_settings_file(settings_file)) {
            kv = std::move(settings->kv);
            recents = std::move(settings->recents);
            deletions.push_back(settings_file);
            deletions.push_back(with_suffix(settings_file, ".tmp"));
        } else {
            set_aside_legacy_file(settings_file);
        }
    }
    if (identity) kv.emplace_back(std::string(kIdentityKey), identity_to_json(*identity));
    // With nothing to store, the run ends before the deletions, so a settings file without any
    // known key stays in place.
    if (kv.empty() && recents.empty()) return {};

    if (Status s = write_legacy(db, kv, recents); !s) {
        store_log("migration write failed: " + s.error() + "; legacy files kept");
        return s;
    }
    if (!verify_legacy(db_path, kv, recents)) {
        store_log("migration verification failed; legacy files kept");
        return err("migration verification failed");
    }
    // Errors are ignored: a file left behind is read again at the next start, where the stored
    // values take precedence.
    std::error_code ec;
    for (const fs::path& p : deletions) fs::remove(p, ec);
    fs::remove(data_sub, ec);  // only when empty
    return {};
}

}  // namespace tavro
