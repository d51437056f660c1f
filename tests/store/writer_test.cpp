/*
 * Drives the store's background writer through its command queue and checks what reaches the
 * database, what is printed and when the GUI is woken. Tests queue commands with store_send, wait
 * with store_flush, then read through the writer's own connection under conn_mu or through a
 * second connection to the file. Where batching or order matters, stall_writer holds the writer
 * back for the length of a block while commands pile up behind it. The failing flag and the wakes
 * counter carry the outcome of writes back to the test thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixture.h"
#include "store/faults.h"
#include "store/kv.h"
#include "store/rows.h"
#include "store/store.h"

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

class Writer : public StoreTest {
  public:
    void SetUp() override {
        StoreTest::SetUp();
        store = store_open(home());
        // The tests need a store backed by a real file, since some of them open that file through
        // a second connection.
        ASSERT_TRUE(store->persistent);
        // The callback only counts, so a test can tell how often the GUI would have been woken.
        store->wake.set([this] { ++wakes; });
    }
    void TearDown() override {
        // The store is let go before the base class cleans up. Left to the destructor, it would
        // outlive wakes, which is declared after it and which the callback still uses.
        store.reset();
        StoreTest::TearDown();
    }

    // Chat rows per peer id (by row id), read under the connection lock.
    long long chat_rows(std::uint32_t peer) {
        std::lock_guard lk(store->db->conn_mu);
        auto [s, st] =
            sql::Stmt::prepare(store->db->conn, "SELECT count(*) FROM chat WHERE peer=?1");
        EXPECT_TRUE(st);
        // The peer column holds the keyed row id, not the number, so the lookup has to compute it
        // with the store's own key.
        EXPECT_TRUE(s.bind_blob(1, row_id(store->db->key, peer_row_name(peer))));
        EXPECT_EQ(s.step().first, sql::Step::Row);
        return s.column_int64(0);
    }
    // Takes conn_mu itself, so call it outside any block that already holds the lock. Only the
    // first column of the first row is returned, so the SQL must yield a row, as a count or a
    // minimum does.
    long long query(const std::string& sql_text) {
        std::lock_guard lk(store->db->conn_mu);
        auto [s, st] = sql::Stmt::prepare(store->db->conn, sql_text.c_str());
        EXPECT_TRUE(st);
        EXPECT_EQ(s.step().first, sql::Step::Row);
        return s.column_int64(0);
    }

    // Inserts `n` sealed chat rows for `peer` in one transaction, as the writer would.
    void prefill_chat(std::uint32_t peer, int n) {
        // Writes to the connection directly instead of through the queue, so a test can set up
        // exact row counts without the writer taking part.
        StoreDb& db = *store->db;
        std::lock_guard lk(db.conn_mu);
        // Without BEGIN each insert would commit by itself, which is slow for the thousands of
        // rows the trim tests need.
        ASSERT_TRUE(db.conn.exec("BEGIN"));
        const RowId id = row_id(db.key, peer_row_name(peer));
        auto [s, st] = sql::Stmt::prepare(db.conn, "INSERT INTO chat(peer,v) VALUES(?1,?2)");
        ASSERT_TRUE(st);
        for (int i = 0; i < n; ++i) {
            const Bytes v = seal_row(
                db.key, row_aad(kTableChat, id),
                as_bytes(chat_rec_to_json({"0000000000000000", false, std::to_string(i), 1, "p"})));
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            // On the first pass the reset does nothing.
            sqlite3_reset(s.get());
            ASSERT_TRUE(s.bind_blob(1, id));
            ASSERT_TRUE(s.bind_blob(2, v));
            ASSERT_TRUE(s.run());
        }
        ASSERT_TRUE(db.conn.exec("COMMIT"));
    }

    // Only queues the row; a test has to flush before it counts on finding it in the table.
    void append(std::uint32_t peer, const std::string& text) {
        store_send(*store, store_cmd::AppendChat{peer, {"00000000000000aa", true, text, 2, "me"}});
    }

    std::shared_ptr<Store> store;
    // Atomic because the callback runs on the writer's thread while the test reads the count on
    // its own.
    std::atomic<int> wakes{0};
};

}  // namespace

TEST_F(Writer, KvPutDeleteAndFlush) {
    store_send(*store, store_cmd::KvPut{"state", "one"});
    store_flush(*store);
    {
        std::lock_guard lk(store->db->conn_mu);
        auto v = store_kv_get(store->db->conn, store->db->key, "state");
        ASSERT_TRUE(v);
        EXPECT_EQ(std::string(v->begin(), v->end()), "one");
    }
    store_send(*store, store_cmd::KvDelete{"state"});
    // Raised by hand, so that only a successful write can bring it down again; the delete of a key
    // that is not there must count as one.
    store->failing->store(true);
    store_send(*store, store_cmd::KvDelete{"absent"});
    store_flush(*store);
    EXPECT_FALSE(store->failing->load()) << "deleting an absent key succeeds";
    EXPECT_EQ(query("SELECT count(*) FROM kv"), 0);
    // Neither a successful write nor the lowering of the flag wakes the GUI.
    EXPECT_EQ(wakes.load(), 0);
}

TEST_F(Writer, ReplaceRecentsKeepsListOrderAndLastDuplicate) {
    // 111111111 comes twice. The later entry wins and keeps its later place, so the list reads b,
    // a2 and not a2, b.
    store_send(*store, store_cmd::ReplaceRecents{
                           {{"a", 111111111, 1}, {"b", 222222222, 2}, {"a2", 111111111, 3}}});
    store_flush(*store);
    {
        std::lock_guard lk(store->db->conn_mu);
        auto list = store_load_recents(store->db->conn, store->db->key);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0], (RecentRec{"b", 222222222, 2}));
        EXPECT_EQ(list[1], (RecentRec{"a2", 111111111, 3}));
    }
    // An empty list is a replacement like any other and leaves the table empty.
    store_send(*store, store_cmd::ReplaceRecents{});
    store_flush(*store);
    EXPECT_EQ(query("SELECT count(*) FROM recent"), 0);
    store_send(*store, store_cmd::ReplaceRecents{{{"c", 333333333, 1}}});
    // Queued right behind a replacement with no flush between, so the table ends up empty only if
    // the order is kept.
    store_send(*store, store_cmd::ClearRecents{});
    store_flush(*store);
    EXPECT_EQ(query("SELECT count(*) FROM recent"), 0);
    EXPECT_FALSE(store->failing->load());
}

TEST_F(Writer, AppendChatTrimsPerPeerThenInTotal) {
    // This peer starts exactly at its limit, so a single append is enough to push out a row. The
    // total of 2,010 stays far below 20,000.
    prefill_chat(111111111, 2000);
    prefill_chat(222222222, 10);
    // This peer was filled first, so the smallest id in the whole table is its oldest row.
    const long long first_id = query("SELECT min(id) FROM chat");
    append(111111111, "newest");
    store_flush(*store);
    EXPECT_EQ(chat_rows(111111111), 2000);
    EXPECT_EQ(chat_rows(222222222), 10) << "other peers stay while the total is below the limit";
    {
        // The oldest row of the peer is the one that went.
        std::lock_guard lk(store->db->conn_mu);
        auto [s, st] =
            sql::Stmt::prepare(store->db->conn, "SELECT min(id) FROM chat WHERE peer=?1");
        ASSERT_TRUE(st);
        ASSERT_TRUE(s.bind_blob(1, row_id(store->db->key, peer_row_name(111111111))));
        ASSERT_EQ(s.step().first, sql::Step::Row);
        EXPECT_EQ(s.column_int64(0), first_id + 1);
    }

    // Fill to exactly 20000 rows across peers; one more append drops the oldest overall.
    for (std::uint32_t p = 300000000; query("SELECT count(*) FROM chat") < 20000; ++p)
        prefill_chat(p, static_cast<int>(
                            std::min<long long>(2000, 20000 - query("SELECT count(*) FROM chat"))));
    // The loop adds at most 2,000 rows per peer, so no peer exceeds its own limit: 2,010 rows plus
    // eight fills of 2,000 make 18,010, and a ninth adds the last 1,990.
    ASSERT_EQ(query("SELECT count(*) FROM chat"), 20000);
    const long long oldest = query("SELECT min(id) FROM chat");
    // A peer with no rows yet, so its own limit cannot be what removes a row here; only the limit
    // on the total can.
    append(999999999, "one more");
    store_flush(*store);
    EXPECT_EQ(query("SELECT count(*) FROM chat"), 20000);
    EXPECT_EQ(query("SELECT min(id) FROM chat"), oldest + 1);
    EXPECT_EQ(chat_rows(999999999), 1);

    store_send(*store, store_cmd::ClearChat{});
    store_send(*store, store_cmd::ClearChat{});  // on an empty table too
    store_flush(*store);
    EXPECT_EQ(query("SELECT count(*) FROM chat"), 0);
    EXPECT_FALSE(store->failing->load());
}

// Commits on the writer's connection from now on.
std::shared_ptr<std::atomic<int>> count_commits(StoreDb& db) {
    auto n = std::make_shared<std::atomic<int>>(0);
    std::lock_guard lk(db.conn_mu);
    // SQLite keeps just the raw pointer. The caller must hold on to the returned counter until the
    // hook is taken off again.
    sqlite3_commit_hook(
        db.conn.get(),
        [](void* p) {
            // Runs as the commit is about to happen. The zero returned below lets it go on; any
            // other value would turn it into a rollback.
            ++*static_cast<std::atomic<int>*>(p);
            return 0;
        },
        n.get());
    return n;
}

TEST_F(Writer, EverythingQueuedGoesInOneTransactionInArrivalOrder) {
    // Five short of the limit, so the ten appends below cross it in the middle of the batch.
    prefill_chat(111111111, 1995);
    store_send(*store, store_cmd::KvPut{"gone", "x"});
    store_flush(*store);
    // Counting starts after the flush, so the commit that wrote "gone" is not included.
    auto commits = count_commits(*store->db);
    {
        // The writer takes the first command and waits; the rest queue up behind it.
        auto stuck = stall_writer(*store->db);
        store_send(*store, store_cmd::KvPut{"probe", "1"});
        // More than one peer may keep, so trimming must also drop rows that were added in the same
        // batch.
        for (int i = 0; i < 3000; ++i) append(222222222, "b" + std::to_string(i));
        for (int i = 0; i < 10; ++i) append(111111111, "a" + std::to_string(i));
        store_send(*store, store_cmd::KvDelete{"gone"});
        store_send(*store, store_cmd::ReplaceRecents{{{"r", 333333333, 1}}});
        store_send(*store, store_cmd::KvPut{"state", "two"});
    }
    store_flush(*store);
    // The writer may have taken the first command alone before the rest came, or not.
    EXPECT_GE(commits->load(), 1);
    EXPECT_LE(commits->load(), 2) << "all that queued meanwhile goes in one transaction";
    {
        std::lock_guard lk(store->db->conn_mu);
        // Taken off while the counter is still alive, as later commits would otherwise write
        // through a dangling pointer.
        sqlite3_commit_hook(store->db->conn.get(), nullptr, nullptr);
    }
    // Trimmed as row by row: the newest 2,000 of each peer stay.
    EXPECT_EQ(chat_rows(111111111), 2000);
    EXPECT_EQ(chat_rows(222222222), 2000);
    auto history = [&](std::uint32_t peer) {
        std::lock_guard lk(store->db->conn_mu);
        return store_load_chat(store->db->conn, store->db->key, peer, 2000);
    };
    const auto a = history(111111111);
    // a0 to a9 fill the last ten of the 2,000 places, 1990 to 1999, so index 1994 holds a4.
    EXPECT_EQ(a[1994].text, "a4");
    EXPECT_EQ(a.back().text, "a9");
    const auto b = history(222222222);
    // Of b0 to b2999 the newest 2,000 stay, which makes b1000 the oldest.
    EXPECT_EQ(b.front().text, "b1000");
    EXPECT_EQ(b.back().text, "b2999");
    EXPECT_EQ(query("SELECT count(*) FROM kv"), 2);  // probe and state; gone deleted
    EXPECT_EQ(query("SELECT count(*) FROM recent"), 1);
    EXPECT_FALSE(store->failing->load());
    EXPECT_EQ(wakes.load(), 0);
}

TEST_F(Writer, ABatchThatFailsIsCarriedOutOneCommandAtATime) {
    testing::internal::CaptureStderr();
    set_fail_statements(*store->db, true);
    {
        auto stuck = stall_writer(*store->db);
        store_send(*store, store_cmd::KvPut{"probe", "1"});
        // Goes through the cache rather than store_send, because the end of the test checks what
        // the cache remembers after a failure.
        kv_cache_set(*store, "a", "1");
        append(111111111, "x");
        store_send(*store, store_cmd::KvDelete{"b"});
    }
    store_flush(*store);
    // Lifted only after the flush, so that all four commands meet the failure.
    set_fail_statements(*store->db, false);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "[store] write failed: not authorized\n";
    EXPECT_EQ(log, line + line + line + line) << "one line per command, as alone";
    EXPECT_TRUE(store->failing->load());
    // Four commands failed, but the flag rose once, and only the rise wakes.
    EXPECT_EQ(wakes.load(), 1);
    // The failed value is not taken for written: the same value is queued again.
    kv_cache_set(*store, "a", "1");
    // Had the cache taken the value for written, the second set would have queued nothing and the
    // flag would still be up.
    store_flush(*store);
    EXPECT_FALSE(store->failing->load());
    // Only "a" is there: the failed "probe" is not tried again later.
    EXPECT_EQ(query("SELECT count(*) FROM kv"), 1);
}

TEST_F(Writer, AHistoryReadSeesWhatWasQueuedBeforeItAndNothingAfter) {
    append(111111111, "x1");
    auto [tx, rx] = make_channel<std::vector<ChatRec>>();
    {
        auto stuck = stall_writer(*store->db);
        store_send(*store, store_cmd::KvPut{"probe", "1"});
        append(111111111, "x2");
        // The command takes over the sending end, and the reply arrives on rx.
        store_send(*store, store_cmd::LoadChat{111111111, 200, std::move(tx)});
        append(111111111, "x3");
        EXPECT_FALSE(rx.try_recv()) << "no answer while the writer is behind";
    }
    auto recs = rx.recv_timeout(10s);
    ASSERT_TRUE(recs);
    // x2 waited in the same backlog as the read, so writes queued ahead of a read must be carried
    // out before it is answered. x3 came after it and must not show, though it is stored in the
    // end.
    ASSERT_EQ(recs->size(), 2u);
    EXPECT_EQ((*recs)[0].text, "x1");
    EXPECT_EQ((*recs)[1].text, "x2");
    // The wake follows the reply: give the writer a moment to reach it.
    for (int i = 0; i < 500 && wakes.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(wakes.load(), 1) << "the GUI is woken to take it";
    store_flush(*store);
    EXPECT_EQ(chat_rows(111111111), 3);
}

TEST_F(Writer, FailingFlagWakesOncePerRise) {
    testing::internal::CaptureStderr();
    set_fail_statements(*store->db, true);
    store_send(*store, store_cmd::KvPut{"a", "1"});
    // A second failure while the flag is already up: it prints its line but does not wake again.
    store_send(*store, store_cmd::ClearChat{});
    store_flush(*store);
    EXPECT_TRUE(store->failing->load());
    EXPECT_EQ(wakes.load(), 1);
    set_fail_statements(*store->db, false);
    // A success brings the flag down, so the next failure is a new rise and wakes a second time.
    store_send(*store, store_cmd::KvPut{"a", "1"});
    store_flush(*store);
    EXPECT_FALSE(store->failing->load());
    set_fail_statements(*store->db, true);
    store_send(*store, store_cmd::KvDelete{"a"});
    store_flush(*store);
    set_fail_statements(*store->db, false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store->failing->load());
    EXPECT_EQ(wakes.load(), 2);
    const std::string line = "[store] write failed: not authorized\n";
    EXPECT_EQ(log, line + line + line);
}

TEST_F(Writer, FailedCommitDoesNotSwallowLaterWrites) {
    // A reader holding its shared lock past the busy timeout makes COMMIT fail busy, which
    // leaves the transaction open.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(db_file().c_str(), &reader), SQLITE_OK);
    // BEGIN makes the lock last beyond the SELECT; without it the lock would be gone at once and
    // the commit would go through.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM kv;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    testing::internal::CaptureStderr();
    store_send(*store, store_cmd::ReplaceRecents{{{"a", 111111111, 1}}});
    store_flush(*store);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[store] write failed: database is locked\n");
    EXPECT_TRUE(store->failing->load());
    // Ends the reader's transaction, and with it the lock, before the next writes are sent.
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);

    store_send(*store, store_cmd::KvPut{"state", "after"});
    store_send(*store, store_cmd::ReplaceRecents{{{"b", 222222222, 1}}});
    store_flush(*store);
    EXPECT_FALSE(store->failing->load());
    // Seen from another connection: both writes reached the file.
    EXPECT_EQ(sql_int(db_file(), "SELECT count(*) FROM kv"), 1);
    EXPECT_EQ(sql_int(db_file(), "SELECT count(*) FROM recent"), 1);
}

TEST_F(Writer, FlushWaitsAtMostItsTimeout) {
    {
        auto stuck = stall_writer(*store->db);
        store_send(*store, store_cmd::KvPut{"state", "x"});
        const auto t0 = std::chrono::steady_clock::now();
        store_flush(*store, 200ms);
        const auto waited = std::chrono::steady_clock::now() - t0;
        // The stall outlasts the timeout, so the flush must give up by itself. The upper bound is
        // wide to allow for a slow machine.
        EXPECT_GE(waited, 200ms);
        EXPECT_LT(waited, 5s);
    }
    store_flush(*store);
    // A store whose writer has ended: the flush returns at once.
    store_send(*store, store_cmd::Shutdown{});
    // Shutdown is only queued, so a flush may still find the writer ending. The loop repeats until
    // one returns within a second, and the timed check follows.
    for (int i = 0; i < 200; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        store_flush(*store, 10s);
        if (std::chrono::steady_clock::now() - t0 < 1s) break;
    }
    const auto t0 = std::chrono::steady_clock::now();
    store_flush(*store, 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    store_send(*store, store_cmd::KvPut{"dropped", "x"});  // released unsent
}

TEST_F(Writer, AWriterThatThrowsEndsAloneAndLeavesTheBannerUp) {
    // The wake after a failed write throws, as a broken repaint callback might.
    store->wake.set([this] {
        // The count goes up before the throw, so the failed call is still counted; later calls
        // would not throw.
        if (++wakes == 1) throw std::runtime_error("repaint failed");
    });
    testing::internal::CaptureStderr();
    set_fail_statements(*store->db, true);
    store_send(*store, store_cmd::KvPut{"a", "1"});
    store_flush(*store, 10s);
    set_fail_statements(*store->db, false);
    // The writer is gone: a flush returns at once and commands are dropped.
    const auto t0 = std::chrono::steady_clock::now();
    store_flush(*store, 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    store_send(*store, store_cmd::KvPut{"b", "2"});
    store_flush(*store, 10s);
    const std::string log = testing::internal::GetCapturedStderr();
    // Searched for rather than compared whole, as the log may hold other lines, such as the one
    // for the failed write.
    EXPECT_NE(log.find("Tavro: panic: panicked at an uncaught exception on thread tavro-store:\n"
                       "repaint failed"),
              std::string::npos)
        << log;
    EXPECT_TRUE(store->failing->load());
    EXPECT_EQ(wakes.load(), 1) << "the flag was up already: no second wake";
    // Neither the put that failed nor the one sent after the writer had ended is in the file.
    EXPECT_EQ(sql_int(db_file(), "SELECT count(*) FROM kv"), 0);
}
