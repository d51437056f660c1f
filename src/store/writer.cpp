#include "store/writer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "store/log.h"
#include "store/rows.h"

namespace tavro {

namespace {

// What one transaction takes at most: every command queued, up to these bounds, so the
// connection lock is never held for long while a reader waits.
constexpr std::size_t kBatchCommands = 4096;
constexpr std::size_t kBatchBytes = std::size_t(16) << 20;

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

std::int64_t unix_secs_now() {
    const auto d = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// `body` inside BEGIN IMMEDIATE .. COMMIT; rolled back when it fails.
sql::Status in_transaction(sql::Conn& conn, const std::function<sql::Status()>& body) {
    if (auto s = conn.exec("BEGIN IMMEDIATE"); !s) return s;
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

sql::Status replace_recents_body(StoreDb& db, const std::vector<RecentRec>& recents) {
    sql::Conn& conn = db.conn;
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
}

// The chat insert, prepared once for all the rows of a transaction.
class ChatInsert {
  public:
    explicit ChatInsert(StoreDb& db) : db_(db) {}

    sql::Status run(const store_cmd::AppendChat& c, RowId& id) {
        if (stmt_) {
            stmt_->reset();
        } else {
            auto [stmt, st] =
                sql::Stmt::prepare(db_.conn, "INSERT INTO chat(peer,v) VALUES(?1,?2)");
            if (!st) return st;
            stmt_.emplace(std::move(stmt));
        }
        id = row_id(db_.key, peer_row_name(c.peer));
        const Bytes sealed =
            seal_row(db_.key, row_aad(kTableChat, id), as_bytes(chat_rec_to_json(c.rec)));
        if (auto b = stmt_->bind_blob(1, id); !b) return b;
        if (auto b = stmt_->bind_blob(2, sealed); !b) return b;
        return stmt_->run();
    }

  private:
    StoreDb& db_;
    std::optional<sql::Stmt> stmt_;
};

ChatKeep chat_keep_of(StoreDb& db) {
    std::lock_guard lk(db.chat_keep_mu);
    return db.chat_keep;
}

// The newest rows of each peer, then of the whole table, stay.
sql::Status trim_chat(StoreDb& db, const std::vector<RowId>& peers) {
    const sql::Conn& conn = db.conn;
    const ChatKeep keep = chat_keep_of(db);
    for (const RowId& id : peers) {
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

sql::Status append_chat(StoreDb& db, const store_cmd::AppendChat& c) {
    ChatInsert insert(db);
    RowId id;
    if (auto s = insert.run(c, id); !s) return s;
    return trim_chat(db, {id});
}

// Many commands in one transaction; a chat peer's rows are trimmed once, at the end.
sql::Status run_together(StoreDb& db, const std::vector<const StoreCmd*>& cmds) {
    return in_transaction(db.conn, [&]() -> sql::Status {
        ChatInsert insert(db);
        std::vector<RowId> peers;
        for (const StoreCmd* cmd : cmds) {
            sql::Status s;
            if (auto* a = std::get_if<store_cmd::AppendChat>(cmd)) {
                RowId id;
                s = insert.run(*a, id);
                if (std::find(peers.begin(), peers.end(), id) == peers.end()) peers.push_back(id);
            } else if (auto* r = std::get_if<store_cmd::ReplaceRecents>(cmd)) {
                s = replace_recents_body(db, r->recents);
            } else if (auto* k = std::get_if<store_cmd::KeepDamagedKv>(cmd)) {
                s = store_keep_damaged_kv(db.conn, k->id, k->value, unix_secs_now());
            } else {
                s = store_run_command(db, *cmd);  // one statement, no transaction of its own
            }
            if (!s) return s;
        }
        if (peers.empty()) return {};
        return trim_chat(db, peers);
    });
}

// A value whose write failed is not on disk: drop it from the cache (unless a newer
// value took its place) so the next identical write is queued instead of skipped.
void forget_cached(KvCache& cache, const StoreCmd& cmd) {
    const auto* put = std::get_if<store_cmd::KvPut>(&cmd);
    if (!put) return;
    std::lock_guard lk(cache.mu);
    auto it = cache.map.find(put->key);
    if (it != cache.map.end() && it->second == put->value) cache.map.erase(it);
}

// The outcome of one command, or of several carried out together.
struct Outcome {
    std::vector<const StoreCmd*> cmds;
    sql::Status result;
    bool stopped = false;  // not carried out: the file is damaged
};

void report(WriterState& state, const Outcome& o) {
    if (o.result && !o.stopped) {
        state.failing->store(false);
        return;
    }
    // A command on a damaged file is not carried out: the banner stays up.
    if (!o.result) store_log("write failed: " + o.result.error().text);
    for (const StoreCmd* cmd : o.cmds) forget_cached(*state.kv_cache, *cmd);
    if (!state.failing->exchange(true)) wake_ui(state.wake);
}

// Carries out a run of database writes: together in one transaction, or, should that
// fail, one at a time, so each command meets exactly the outcome it would alone.
void run_writes(WriterState& state, const std::vector<const StoreCmd*>& cmds) {
    if (cmds.empty()) return;
    StoreDb& db = *state.db;
    std::vector<Outcome> outcomes;
    {
        std::lock_guard lk(db.conn_mu);
        bool newly = false;
        bool stopped = stop_writes_if_damaged(db, newly);
        // Nothing may run inside a transaction an earlier command left open.
        if (!stopped && db.conn.in_transaction()) (void)db.conn.exec("ROLLBACK");
        if (!stopped && cmds.size() > 1) {
            sql::Status together = run_together(db, cmds);
            stopped = stop_writes_if_damaged(db, newly);
            if (together || stopped) outcomes.push_back({cmds, together, stopped});
        }
        if (outcomes.empty()) {
            for (const StoreCmd* cmd : cmds) {
                Outcome o{{cmd}, {}, stopped};
                if (!stopped) {
                    if (db.conn.in_transaction()) (void)db.conn.exec("ROLLBACK");
                    o.result = store_run_command(db, *cmd);
                    o.stopped = stopped = stop_writes_if_damaged(db, newly);
                }
                outcomes.push_back(std::move(o));
            }
        }
    }
    for (const Outcome& o : outcomes) report(state, o);
}

void load_chat(WriterState& state, const store_cmd::LoadChat& c) {
    std::vector<ChatRec> recs;
    bool newly = false;
    {
        std::lock_guard lk(state.db->conn_mu);
        recs = store_load_chat(state.db->conn, state.db->key, c.peer, c.limit);
        (void)stop_writes_if_damaged(*state.db, newly);
    }
    (void)c.reply.send(std::move(recs));
    if (newly) (void)state.failing->exchange(true);
    // The GUI may sleep between frames: let it take the history now.
    wake_ui(state.wake);
}

void run_alone(WriterState& state, const StoreCmd& cmd) {
    if (auto* c = std::get_if<store_cmd::LoadChat>(&cmd)) return load_chat(state, *c);
    run_writes(state, {&cmd});
}

std::size_t text_bytes(const StoreCmd& cmd) {
    if (auto* p = std::get_if<store_cmd::KvPut>(&cmd)) return p->key.size() + p->value.size();
    if (auto* a = std::get_if<store_cmd::AppendChat>(&cmd))
        return a->rec.text.size() + a->rec.from.size() + a->rec.mid.size();
    if (auto* r = std::get_if<store_cmd::ReplaceRecents>(&cmd)) {
        std::size_t n = 0;
        for (const RecentRec& rec : r->recents) n += rec.name.size() + 32;
        return n;
    }
    if (auto* k = std::get_if<store_cmd::KeepDamagedKv>(&cmd)) return k->value.size();
    return 0;
}

}  // namespace

sql::Status store_run_command(StoreDb& db, const StoreCmd& cmd) {
    using namespace store_cmd;
    if (auto* p = std::get_if<KvPut>(&cmd))
        return store_kv_put(db.conn, db.key, p->key, as_bytes(p->value));
    if (auto* d = std::get_if<KvDelete>(&cmd))
        return run_blob_stmt(db.conn, "DELETE FROM kv WHERE k=?1", row_id(db.key, d->key));
    if (auto* r = std::get_if<ReplaceRecents>(&cmd))
        return in_transaction(db.conn, [&] { return replace_recents_body(db, r->recents); });
    if (std::holds_alternative<ClearRecents>(cmd))
        return delete_then_vacuum(db.conn, "DELETE FROM recent");
    if (auto* a = std::get_if<AppendChat>(&cmd)) return append_chat(db, *a);
    if (std::holds_alternative<ClearChat>(cmd))
        return delete_then_vacuum(db.conn, "DELETE FROM chat");
    if (auto* k = std::get_if<KeepDamagedKv>(&cmd)) {
        return in_transaction(db.conn, [&] {
            return store_keep_damaged_kv(db.conn, k->id, k->value, unix_secs_now());
        });
    }
    return {};
}

void store_writer_loop(WriterState& state) {
    std::vector<StoreCmd> batch;
    std::vector<const StoreCmd*> writes;
    std::vector<Sender<store_cmd::FlushDone>> replies;
    for (;;) {
        std::optional<StoreCmd> first = state.rx.recv();
        if (!first) return;
        // Whatever else is queued by now goes along: one transaction in place of one per
        // command, which is what keeps up with a chat flood.
        batch.clear();
        batch.push_back(std::move(*first));
        std::size_t bytes = text_bytes(batch.back());
        while (batch.size() < kBatchCommands && bytes < kBatchBytes &&
               !std::holds_alternative<store_cmd::Shutdown>(batch.back())) {
            std::optional<StoreCmd> next = state.rx.try_recv();
            if (!next) break;
            bytes += text_bytes(*next);
            batch.push_back(std::move(*next));
        }
        // In arrival order: runs of writes go together; a flush is answered once everything
        // queued before it has been carried out; VACUUM and reads stand alone.
        auto finish_writes = [&] {
            run_writes(state, writes);
            writes.clear();
            for (auto& reply : replies) (void)reply.send(store_cmd::FlushDone{});
            replies.clear();
        };
        for (StoreCmd& cmd : batch) {
            if (auto* f = std::get_if<store_cmd::Flush>(&cmd)) {
                replies.push_back(std::move(f->reply));
            } else if (std::holds_alternative<store_cmd::Shutdown>(cmd)) {
                finish_writes();
                return;
            } else if (std::holds_alternative<store_cmd::ClearRecents>(cmd) ||
                       std::holds_alternative<store_cmd::ClearChat>(cmd) ||
                       std::holds_alternative<store_cmd::LoadChat>(cmd)) {
                finish_writes();
                run_alone(state, cmd);
            } else {
                writes.push_back(&cmd);
            }
        }
        finish_writes();
    }
}

}  // namespace tavro
