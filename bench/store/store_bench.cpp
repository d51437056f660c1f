// Writer throughput next to bare SQLite inserts of the same sealed blobs, one commit each
// (target: the writer no slower); chat rows through the writer, short and 4 KB lines
// (target: at least 10,000 rows a second); the exit drain of 20,000 queued 4 KB lines
// (target: under 3 s, the exit flush's limit); and opening a database that holds 20,000
// chat rows (target: under 50 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/faults.h"
#include "store/kv.h"
#include "store/rows.h"
#include "store/store.h"

using namespace tavro;
namespace fs = std::filesystem;

namespace {

// Large enough to reach the per-peer limit: spread over four peers it gives 2,500 chat rows each.
// Spread over 50 keys it gives 200 writes per key.
constexpr int kOps = 10000;

// Owns a unique temporary directory for one benchmark. Declare it before the store or connection
// that lives in it: locals are destroyed in reverse order, so the database is closed before the
// directory is removed. The constructor also points TAVRO_PROTECT_KEY into the directory, and that
// setting is process-wide, so it holds until the next TempHome replaces it.
class TempHome {
  public:
    TempHome() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string and the
        // final path is read back from it.
        std::string t = (fs::temp_directory_path() / "tavro-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        root_ = t;
        ::setenv("TAVRO_PROTECT_KEY", (root_ / "protect.key").c_str(), 1);
    }
    ~TempHome() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Only the path is made here; the directory itself does not exist until its user creates it.
    fs::path home() const { return root_ / "home"; }

  private:
    fs::path root_;
};

// A key for the bare SQLite runs, which have no store to take one from. Their rows are written and
// never read back, so it need not match any other key.
DataKey fresh_key() {
    RawKey raw;
    new_data_key(raw);
    return derive_row_keys(raw.bytes);
}

// `size` is a minimum text length in bytes: shorter text is padded with x, longer text stays as it
// is. For i = 12 and size 4096, the 17 bytes of "message number 12" gain 4,079 more.
ChatRec chat_rec(int i, std::size_t size = 0) {
    std::string text = "message number " + std::to_string(i);
    if (text.size() < size) text.resize(size, 'x');
    return {"00000000000000ab", i % 2 == 0, std::move(text), 1700000000000, "sender"};
}

// Inserts pre-sealed rows one statement at a time, as the writer runs them (autocommit).
void bare_inserts(benchmark::State& state, const char* sql_text,
                  const std::vector<std::pair<RowId, Bytes>>& rows) {
    TempHome t;
    // SQLite creates a missing database file but not the directory above it.
    fs::create_directories(t.home());
    auto opened = store_open_connection(t.home() / "tavro.db");
    if (!opened.ok()) {
        state.SkipWithError(opened.error().message.c_str());
        return;
    }
    sql::Conn& conn = opened.value().conn;
    for (auto _ : state) {
        for (const auto& [id, blob] : rows) {
            // Preparing inside the loop puts the statement's compilation on the clock for every
            // row. No transaction is open, so each run() commits by itself.
            auto [s, st] = sql::Stmt::prepare(conn, sql_text);
            if (!st || !s.bind_blob(1, id) || !s.bind_blob(2, blob) || !s.run()) {
                state.SkipWithError("insert failed");
                // SkipWithError only marks the run as failed; the return is what stops the
                // inserts.
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}

void BM_KvPutThroughWriter(benchmark::State& state) {
    TempHome t;
    auto store = store_open(t.home());
    // Goes into each value, so a further iteration would write different values to the same 50
    // keys.
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i)
            kv_cache_set(*store, "key" + std::to_string(i % 50),
                         "value " + std::to_string(round) + "/" + std::to_string(i));
        // The flush belongs to the timed part: without it the loop would time handing over the
        // writes, not their completion. The long limit keeps a slow run from being cut short.
        store_flush(*store, std::chrono::minutes(10));
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}

void BM_KvPutBareSqlite(benchmark::State& state) {
    const DataKey key = fresh_key();
    std::vector<std::pair<RowId, Bytes>> rows;
    // Ids and blobs are prepared before the timed loop, leaving only SQLite's work in the
    // measurement. Each blob is sealed with its table and row id as associated data.
    for (int i = 0; i < kOps; ++i) {
        const RowId id = row_id(key, "key" + std::to_string(i % 50));
        const std::string v = "value 0/" + std::to_string(i);
        rows.emplace_back(id, seal_row(key, row_aad(kTableKv, id), as_bytes(v)));
    }
    bare_inserts(state, "INSERT OR REPLACE INTO kv(k,v) VALUES(?1,?2)", rows);
}

void BM_AppendChatThroughWriter(benchmark::State& state) {
    TempHome t;
    auto store = store_open(t.home());
    for (auto _ : state) {
        // Four peers: each passes its 2,000-row limit, so the per-peer trim deletes.
        for (int i = 0; i < kOps; ++i)
            store_send(*store, store_cmd::AppendChat{100000000u + static_cast<std::uint32_t>(i % 4),
                                                     chat_rec(i)});
        store_flush(*store, std::chrono::minutes(10));
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}

// A flood of 4 KB lines from one peer: past its 2,000-row limit every row trims one.
void BM_AppendChat4KBThroughWriter(benchmark::State& state) {
    TempHome t;
    auto store = store_open(t.home());
    for (auto _ : state) {
        // All rows share one peer, so from i = 2,000 on the trim runs too: 8,000 of the 10,000
        // appends.
        for (int i = 0; i < kOps; ++i)
            store_send(*store, store_cmd::AppendChat{100000000u, chat_rec(i, 4096)});
        store_flush(*store, std::chrono::minutes(10));
    }
    state.SetItemsProcessed(state.iterations() * kOps);
}

// What the exit path finds after a flood: 20,000 lines of 4 KB (10 peers) still queued.
void BM_ExitDrainOf20k4KBLines(benchmark::State& state) {
    TempHome t;
    auto store = store_open(t.home());
    for (auto _ : state) {
        // Building 20,000 long lines and queueing them would otherwise count as drain time.
        state.PauseTiming();
        std::vector<StoreCmd> queued;
        for (int i = 0; i < 20000; ++i)
            queued.push_back(store_cmd::AppendChat{100000000u + static_cast<std::uint32_t>(i % 10),
                                                   chat_rec(i, 4096)});
        // Holds the writer back while the lines are sent, so that the whole backlog is waiting
        // when the clock starts again.
        auto stuck = stall_writer(*store->db);
        for (auto& cmd : queued) store_send(*store, std::move(cmd));
        state.ResumeTiming();
        // Lets the writer go; the drain being measured starts here.
        stuck.unlock();
        store_flush(*store, kExitFlushTimeout);
    }
    // The connection is shared with the writer thread, so it is used only under conn_mu.
    std::lock_guard lk(store->db->conn_mu);
    auto [s, st] = sql::Stmt::prepare(store->db->conn, "SELECT count(*) FROM chat");
    // 20,000 lines over 10 peers are 2,000 each, just at the limit, so no trimming lowers the
    // count. A smaller number means that the flush ran out of time first.
    if (!st || s.step().first != sql::Step::Row || s.column_int64(0) != 20000)
        state.SkipWithError("not every row was on disk when the exit flush returned");
    state.SetItemsProcessed(state.iterations() * 20000);
}

void BM_AppendChatBareSqlite(benchmark::State& state) {
    const DataKey key = fresh_key();
    std::vector<std::pair<RowId, Bytes>> rows;
    for (int i = 0; i < kOps; ++i) {
        // One id per peer, so 2,500 rows share each of the four ids. This run does no trimming and
        // the table keeps all of them.
        const RowId id = row_id(key, peer_row_name(100000000u + static_cast<std::uint32_t>(i % 4)));
        rows.emplace_back(
            id, seal_row(key, row_aad(kTableChat, id), as_bytes(chat_rec_to_json(chat_rec(i)))));
    }
    bare_inserts(state, "INSERT INTO chat(peer,v) VALUES(?1,?2)", rows);
}

void BM_StoreOpenWith20kChatRows(benchmark::State& state) {
    TempHome t;
    {
        // Fills the database through the store's own connection and key. The enclosing block
        // closes this store before the timed opens begin.
        auto store = store_open(t.home());
        StoreDb& db = *store->db;
        std::lock_guard lk(db.conn_mu);
        (void)db.conn.exec("BEGIN");
        // The rows share one transaction, which avoids 20,000 separate commits during the prefill.
        for (int i = 0; i < 20000; ++i) {
            const RowId id =
                row_id(db.key, peer_row_name(100000000u + static_cast<std::uint32_t>(i % 10)));
            const Bytes v =
                seal_row(db.key, row_aad(kTableChat, id), as_bytes(chat_rec_to_json(chat_rec(i))));
            auto [s, st] = sql::Stmt::prepare(db.conn, "INSERT INTO chat(peer,v) VALUES(?1,?2)");
            if (!st || !s.bind_blob(1, id) || !s.bind_blob(2, v) || !s.run()) {
                state.SkipWithError("prefill failed");
                return;
            }
        }
        (void)db.conn.exec("COMMIT");
    }
    for (auto _ : state) {
        auto store = store_open(t.home());
        // Opening a store held in memory would say nothing about the time to open the file.
        if (!store->persistent) state.SkipWithError("store fell back to memory");
        benchmark::DoNotOptimize(store.get());
        state.PauseTiming();
        store.reset();  // the close (writer join) is not part of the open
        state.ResumeTiming();
    }
}

}  // namespace

// One iteration is already 10,000 writes, and stopping there means the run starts on an empty
// database. Real time is used because the work happens on the writer's thread, which the benchmark
// thread's CPU time leaves out.
BENCHMARK(BM_KvPutThroughWriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KvPutBareSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendChatThroughWriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendChat4KBThroughWriter)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ExitDrainOf20k4KBLines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendChatBareSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// A single open is short, so the result is averaged over 20 of them, all on the same prefilled
// file.
BENCHMARK(BM_StoreOpenWith20kChatRows)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
