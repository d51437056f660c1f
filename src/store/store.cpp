/*
 * Opens the database of a data directory and starts the thread that carries out queued commands.
 * store_open first looks for a live Store under the same path key; failing that it opens the file,
 * sets an unreadable one aside and tries once more, and otherwise falls back to memory. Commands
 * then pass through the Store's channel to the writer, which shares the database, the failing
 * flag, the wake slot and the cache with it. The registry holds weak pointers, so a Store ends
 * with its last outside owner.
 */
#include "store/store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <vector>

#include "core/fatal.h"
#include "core/thread_guard.h"
#include "platform/private_files.h"
#include "store/faults.h"
#include "store/log.h"
#include "store/migrate.h"
#include "store/writer.h"

namespace tavro {

namespace {

// Switches that force the failure paths: the first makes set_aside act as if the rename gave
// EACCES, the second makes rename_noreplace skip to its plain rename.
std::atomic<bool> g_fail_rename{false};
std::atomic<bool> g_plain_rename_only{false};

// Paths compare component by component: "a/b", "a/b/" and "a//b" are one key.
using RegistryKey = std::vector<std::string>;

RegistryKey registry_key(const std::filesystem::path& dir) {
    RegistryKey key;
    for (const auto& part : dir) {
        const std::string s = part.string();
        // A trailing slash yields an empty part. "./a/./b/" becomes ".", "a", "b": a leading dot
        // is kept, so "./a" and "a" are different keys. Neither ".." nor symbolic links are
        // resolved.
        if (s.empty() || (s == "." && !key.empty())) continue;
        key.push_back(s);
    }
    return key;
}

struct Registry {
    std::mutex mu;
    std::map<RegistryKey, std::weak_ptr<Store>> entries;
};

Registry& registry() {
    static Registry r;
    return r;
}

bool entry_exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still counts as a taken name.
    return ::lstat(path.c_str(), &st) == 0;
}

// Renames without ever replacing an existing file. Returns 0 or an errno value.
int rename_noreplace(const std::string& from, const std::string& to) {
    const bool plain_only = g_plain_rename_only.load();
    if (!plain_only &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int e = plain_only ? EINVAL : errno;
    // EINVAL means the file system lacks the flag and ENOSYS that the kernel lacks the call. Other
    // errors, such as EEXIST, are the answer itself and must not lead to the weaker methods below.
    if (e != EINVAL && e != ENOSYS) return e;
    // File systems without RENAME_NOREPLACE: a hard link also refuses an existing target.
    if (!plain_only && ::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    const int le = plain_only ? EPERM : errno;
    if (le == EEXIST) return le;
    // Some network and FUSE file systems refuse hard links too: a plain rename, once
    // nothing is found at the target.
    if (entry_exists(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves an unreadable database (and its journal) to "<db>.unreadable-<secs>[-n]".
bool set_aside(const std::string& db) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long secs =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
    const std::string base = db + ".unreadable-" + std::to_string(secs);
    std::string candidate = base;
    // The names tried are the base, then base-1, base-2 and so on. The counter is kept across
    // retries, so a name found taken is not tried again.
    unsigned counter = 0;
    for (;;) {
        while (entry_exists(candidate)) candidate = base + "-" + std::to_string(++counter);
        const int e = g_fail_rename.load() ? EACCES : rename_noreplace(db, candidate);
        if (e == 0) break;
        if (e == EEXIST && counter < 1000) continue;  // taken meanwhile: try the next name
        store_log("rename failed: " + os_error_text(e));
        return false;
    }
    // SQLite finds a rollback journal by the database's name plus "-journal". It moves under the
    // same new name, so that it stays with its database and is not applied to a fresh one at the
    // old path.
    const std::string journal = db + "-journal";
    if (entry_exists(journal)) (void)rename_noreplace(journal, candidate + "-journal");
    return true;
}

struct Opened {
    sql::Conn conn;
    DataKey key;
    bool persistent = false;
    // Set on the paths that met an unreadable file, even when it could not be moved; a file that
    // is merely unavailable does not raise it.
    bool notice = false;
};

Opened open_in_memory(bool notice) {
    auto [conn, st] = sql::Conn::open(":memory:", kMemoryOpenFlags);
    if (!st) fatal_stop("in-memory sqlite");
    (void)store_init_schema(conn, false);
    // The key is newly drawn, so rows in memory share nothing with those of a file.
    RawKey raw;
    new_data_key(raw);
    Opened o;
    o.key = derive_row_keys(raw.bytes);
    o.conn = std::move(conn);
    o.notice = notice;
    return o;
}

// The error of opening `db_path`, or the opened connection in `out`.
std::optional<StoreOpenError> first_open(const std::filesystem::path& db_path, Opened& out) {
    const std::filesystem::path marker = damage_marker_for(db_path);
    // A marker with no database beside it is a leftover. It is removed, or it would condemn the
    // file that is created next.
    if (entry_exists(marker.string())) {
        // Found damaged while in use in an earlier run: not to be used again.
        if (entry_exists(db_path.string()))
            return StoreOpenError{StoreOpenError::Unreadable, "damaged in an earlier run"};
        ::unlink(marker.c_str());
    }
    auto first = store_open_connection(db_path);
    if (!first.ok()) return first.error();
    out = Opened{std::move(first.value().conn), std::move(first.value().key), true, false};
    return std::nullopt;
}

Opened open_database(const std::filesystem::path& db_path) {
    Opened opened;
    const auto failed = first_open(db_path, opened);
    if (!failed) return opened;
    const StoreOpenError& e = *failed;
    // An unavailable file may well be intact, so it is left where it is and this run uses memory.
    if (e.kind == StoreOpenError::Unavailable) {
        store_log("db unavailable (" + e.message + "); running in memory");
        return open_in_memory(false);
    }
    store_log("db unreadable (" + e.message + "); setting aside");
    // The marker goes once the file has been moved. Left behind, it would have the fresh database
    // set aside at the next start; when the move fails it stays, and the old file is refused
    // again.
    if (!set_aside(db_path.string())) return open_in_memory(true);
    ::unlink(damage_marker_for(db_path).c_str());
    auto fresh = store_open_connection(db_path);
    if (fresh.ok())
        return Opened{std::move(fresh.value().conn), std::move(fresh.value().key), true, true};
    store_log("fresh db failed: " + fresh.error().message);
    return open_in_memory(true);
}

std::optional<std::thread> start_writer(WriterState state) {
    try {
        return std::thread([st = std::move(state)]() mutable {
            pthread_setname_np(pthread_self(), "tavro-store");
            // After a failed guard, the exchange wakes the UI just when the flag was not yet
            // raised; a Store in memory starts with it raised.
            if (run_guarded("tavro-store", [&] { store_writer_loop(st); })) return;
            // Later commands are dropped with this thread's end of the channel (as without
            // a writer): the banner says the store no longer saves.
            if (!st.failing->exchange(true))
                (void)run_guarded("tavro-store", [&] { wake_ui(st.wake); });
        });
    } catch (const std::system_error&) {
        return std::nullopt;  // no writer: commands are dropped
    }
}

}  // namespace

Store::Store(std::filesystem::path db_path_, std::shared_ptr<StoreDb> db_,
             std::shared_ptr<std::atomic<bool>> failing_, WakeSlot wake_,
             std::shared_ptr<KvCache> cache, std::optional<Sender<StoreCmd>> tx,
             std::optional<std::thread> writer, bool persistent_, bool set_aside_notice)
    : db_path(std::move(db_path_)),
      db(std::move(db_)),
      failing(std::move(failing_)),
      wake(std::move(wake_)),
      persistent(persistent_),
      kv_cache(std::move(cache)),
      tx_(std::move(tx)),
      writer_(std::move(writer)),
      set_aside_notice_(set_aside_notice) {}

Store::~Store() {
    store_send(*this, store_cmd::Shutdown{});
    std::optional<std::thread> writer;
    {
        // The thread is taken out under the lock and joined after its release, so the lock is not
        // held while the writer finishes.
        std::lock_guard lk(writer_mu_);
        writer.swap(writer_);
    }
    if (writer && writer->joinable()) writer->join();
}

bool Store::take_set_aside_notice() {
    std::lock_guard lk(notice_mu_);
    return std::exchange(set_aside_notice_, false);
}

bool Store::note_damaged_kv(std::string_view key) {
    std::lock_guard lk(notice_mu_);
    // The seen set is not cleared, so a key returns true once in the life of this Store, even
    // after its notice has been taken.
    if (!damaged_seen_.emplace(key).second) return false;
    damaged_pending_.emplace_back(key);
    damaged_any_.store(true);
    return true;
}

std::vector<std::string> Store::take_damaged_kv_notices() {
    // Read without the lock, so a frequent poll costs one atomic load. A key noted at that very
    // moment turns up on the next call.
    if (!damaged_any_.load()) return {};
    std::lock_guard lk(notice_mu_);
    // Flag and list change under the same lock, so a key added by note_damaged_kv cannot be left
    // in the list with the flag down.
    damaged_any_.store(false);
    return std::exchange(damaged_pending_, {});
}

std::shared_ptr<Store> store_open(const std::filesystem::path& data_dir) {
    Registry& reg = registry();
    // Held until the new Store is registered, so two threads opening one directory share a Store
    // instead of opening the file twice. Opening another directory waits as well.
    std::lock_guard lk(reg.mu);
    std::erase_if(reg.entries, [](const auto& kv) { return kv.second.expired(); });
    const RegistryKey key = registry_key(data_dir);
    if (auto it = reg.entries.find(key); it != reg.entries.end())
        if (auto live = it->second.lock()) return live;

    (void)make_private_dirs(data_dir);  // errors show up in the open that follows
    const std::filesystem::path db_path = data_dir / "tavro.db";
    Opened opened = open_database(db_path);

    // In memory there is no file to mark as damaged, so the marker path is empty.
    auto db = std::make_shared<StoreDb>(
        std::move(opened.key), std::move(opened.conn),
        opened.persistent ? damage_marker_for(db_path) : std::filesystem::path());
    auto failing = std::make_shared<std::atomic<bool>>(!opened.persistent);
    WakeSlot wake;
    auto cache = std::make_shared<KvCache>();
    auto [tx, rx] = make_channel<StoreCmd>();
    // The writer gets shares of the parts, not of the Store: that would keep alive the very object
    // whose destructor stops the writer.
    std::optional<std::thread> writer =
        start_writer(WriterState{std::move(rx), db, failing, wake, cache});

    auto store = std::make_shared<Store>(db_path, db, failing, wake, cache, std::move(tx),
                                         std::move(writer), opened.persistent, opened.notice);
    // Runs before the Store is registered or returned, so callers do not see it until the
    // migration attempt is over. In memory it is skipped.
    if (store->persistent) (void)run_legacy_migration(*db, db_path, data_dir);

    reg.entries[key] = store;
    return store;
}

void store_send(Store& store, StoreCmd cmd) {
    std::lock_guard lk(store.tx_mu_);
    if (store.tx_) (void)store.tx_->send(std::move(cmd));
}

std::size_t store_backlog(Store& store) {
    std::lock_guard lk(store.tx_mu_);
    return store.tx_ ? store.tx_->backlog().count : 0;
}

void store_kv_delete(Store& store, std::string_view key) {
    {
        // The entry must go, or setting the same text again after the delete could pass for
        // unchanged and not be queued.
        std::lock_guard lk(store.kv_cache->mu);
        store.kv_cache->map.erase(std::string(key));
    }
    store_send(store, store_cmd::KvDelete{std::string(key)});
}

void store_flush(Store& store, std::chrono::milliseconds timeout) {
    // The sending end travels with the command. If the command is dropped, that end goes too,
    // which ends the wait early. The result is not passed on, so a caller cannot tell a timeout
    // from a finished flush.
    auto [tx, rx] = make_channel<store_cmd::FlushDone>();
    store_send(store, store_cmd::Flush{std::move(tx)});
    (void)rx.recv_until(std::chrono::steady_clock::now() + timeout);
}

void set_fail_set_aside_rename(bool fail) {
    g_fail_rename.store(fail);
}

void set_plain_rename_only(bool on) {
    g_plain_rename_only.store(on);
}

}  // namespace tavro
