#include "store/writer.h"

#include "store/log.h"
#include "store/rows.h"

namespace tavro {

namespace {

sql::Status run_blob_stmt(const sql::Conn& conn, const char* text,
                          std::span<const std::uint8_t> a) {
    auto [stmt, st] = sql::Stmt::prepare(conn, text);
    if (!st) return st;
    if (auto b = stmt.bind_blob(1, a); !b) return b;
    return stmt.run();
}

sql::Status delete_then_vacuum(sql::Conn& conn, const char* del) {
    if (auto s = conn.exec(del); !s) return s;
    return conn.exec("VACUUM");
}

sql::Status replace_recents(StoreDb& db, const std::vector<RecentRec>& recents) {
    sql::Conn& conn = db.conn;
    if (auto s = conn.exec("BEGIN IMMEDIATE"); !s) return s;
    auto body = [&]() -> sql::Status {
        if (auto s = conn.exec("DELETE FROM recent"); !s) return s;
        for (const RecentRec& r : recents) {
            const RowId id = row_id(db.key, peer_row_name(r.id));
            const Bytes sealed =
                seal_row(db.key, row_aad(kTableRecent, id), as_bytes(recent_rec_to_json(r)));
            auto [stmt, st] =
                sql::Stmt::prepare(conn, "INSERT OR REPLACE INTO recent(peer,v) VALUES(?1,?2)");
            if (!st) return st;
            if (auto b = stmt.bind_blob(1, id); !b) return b;
            if (auto b = stmt.bind_blob(2, sealed); !b) return b;
            if (auto s = stmt.run(); !s) return s;
        }
        return {};
    };
    if (auto s = body(); !s) {
        (void)conn.exec("ROLLBACK");
        return s;
    }
    auto commit = conn.exec("COMMIT");
    // A COMMIT that failed (busy, for one) may leave the transaction open; later commands
    // would then run inside it and never reach the disk.
    if (!commit && conn.in_transaction()) (void)conn.exec("ROLLBACK");
    return commit;
}

sql::Status append_chat(StoreDb& db, const store_cmd::AppendChat& c) {
    const sql::Conn& conn = db.conn;
    const RowId id = row_id(db.key, peer_row_name(c.peer));
    const Bytes sealed =
        seal_row(db.key, row_aad(kTableChat, id), as_bytes(chat_rec_to_json(c.rec)));
    {
        auto [stmt, st] = sql::Stmt::prepare(conn, "INSERT INTO chat(peer,v) VALUES(?1,?2)");
        if (!st) return st;
        if (auto b = stmt.bind_blob(1, id); !b) return b;
        if (auto b = stmt.bind_blob(2, sealed); !b) return b;
        if (auto s = stmt.run(); !s) return s;
    }
    ChatKeep keep;
    {
        std::lock_guard lk(db.chat_keep_mu);
        keep = db.chat_keep;
    }
    {
        auto [stmt, st] = sql::Stmt::prepare(
            conn,
            "DELETE FROM chat WHERE peer=?1 AND id <= COALESCE((SELECT id FROM chat WHERE "
            "peer=?1 ORDER BY id DESC LIMIT 1 OFFSET ?2), 0)");
        if (!st) return st;
        if (auto b = stmt.bind_blob(1, id); !b) return b;
        if (auto b = stmt.bind_int64(2, static_cast<std::int64_t>(keep.per_peer)); !b) return b;
        if (auto s = stmt.run(); !s) return s;
    }
    auto [stmt, st] = sql::Stmt::prepare(
        conn,
        "DELETE FROM chat WHERE id <= COALESCE((SELECT id FROM chat ORDER BY id DESC LIMIT 1 "
        "OFFSET ?1), 0)");
    if (!st) return st;
    if (auto b = stmt.bind_int64(1, static_cast<std::int64_t>(keep.total)); !b) return b;
    return stmt.run();
}

// A value whose write failed is not on disk: drop it from the cache (unless a newer
// value took its place) so the next identical write is queued instead of skipped.
void forget_cached(KvCache& cache, const store_cmd::KvPut& put) {
    std::lock_guard lk(cache.mu);
    auto it = cache.map.find(put.key);
    if (it != cache.map.end() && it->second == put.value) cache.map.erase(it);
}

}  // namespace

sql::Status store_run_command(StoreDb& db, const StoreCmd& cmd) {
    using namespace store_cmd;
    if (auto* p = std::get_if<KvPut>(&cmd))
        return store_kv_put(db.conn, db.key, p->key, as_bytes(p->value));
    if (auto* d = std::get_if<KvDelete>(&cmd))
        return run_blob_stmt(db.conn, "DELETE FROM kv WHERE k=?1", row_id(db.key, d->key));
    if (auto* r = std::get_if<ReplaceRecents>(&cmd)) return replace_recents(db, r->recents);
    if (std::holds_alternative<ClearRecents>(cmd))
        return delete_then_vacuum(db.conn, "DELETE FROM recent");
    if (auto* a = std::get_if<AppendChat>(&cmd)) return append_chat(db, *a);
    if (std::holds_alternative<ClearChat>(cmd))
        return delete_then_vacuum(db.conn, "DELETE FROM chat");
    return {};
}

void store_writer_loop(WriterState& state) {
    for (;;) {
        std::optional<StoreCmd> cmd = state.rx.recv();
        if (!cmd) return;
        if (auto* f = std::get_if<store_cmd::Flush>(&*cmd)) {
            f->reply.send(store_cmd::FlushDone{});
            continue;
        }
        if (std::holds_alternative<store_cmd::Shutdown>(*cmd)) return;
        sql::Status result;
        bool stopped = false, newly = false;
        {
            std::lock_guard lk(state.db->conn_mu);
            stopped = stop_writes_if_damaged(*state.db, newly);
            if (!stopped) {
                // Nothing may run inside a transaction an earlier command left open.
                if (state.db->conn.in_transaction()) (void)state.db->conn.exec("ROLLBACK");
                result = store_run_command(*state.db, *cmd);
                stopped = stop_writes_if_damaged(*state.db, newly);
            }
        }
        if (result && !stopped) {
            state.failing->store(false);
            continue;
        }
        // A command on a damaged file is not carried out: the banner stays up.
        if (!result) store_log("write failed: " + result.error().text);
        if (auto* put = std::get_if<store_cmd::KvPut>(&*cmd)) forget_cached(*state.kv_cache, *put);
        if (!state.failing->exchange(true)) wake_ui(state.wake);
    }
}

}  // namespace tavro
