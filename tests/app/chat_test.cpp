// Chat lines and their sealed storage: what is stored and what is not, the restore of the
// newest 200 in a new process, rows that do not read, the clock text, the sender name and
// the one-line shortening of the popup.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "store/location.h"
#include "store/rows.h"
#include "tests/app/fixture.h"

// Sends chat through an App with a hand-driven clock and captured network channels, then compares
// what a session shows with what the sealed table holds. Rows travel through the store's writer
// queue, so reading them back needs a flush first, and a session's history arrives in a frame run
// after that flush. Two tests spawn this same binary as a child that writes and ends; the parent
// opens the database only once the child is gone. The closing tests call the text helpers
// directly.
extern char** environ;

namespace tavro::test {
namespace {

using ChatTest = AppTest;

// Flushes first, because messages may still sit in the writer's queue, then reads in id order
// under the connection's mutex. The peer column is also the associated data of the seal, so a row
// opens only under the peer it was sealed for. Rows that fail to open or parse are left out
// silently, so callers check the count before they index.
std::vector<ChatRec> stored_chat(Store& s) {
    store_flush(s);
    std::vector<ChatRec> out;
    std::lock_guard lk(s.db->conn_mu);
    auto [stmt, st] = sql::Stmt::prepare(s.db->conn, "SELECT peer, v FROM chat ORDER BY id");
    while (stmt.step().first == sql::Step::Row) {
        const Bytes peer = stmt.column_bytes(0), v = stmt.column_bytes(1);
        auto plain = open_row(s.db->key, row_aad(kTableChat, peer), v);
        if (!plain) continue;
        if (auto r = chat_rec_from_json(
                std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size())))
            out.push_back(*r);
    }
    return out;
}

TEST_F(ChatTest, OnlyTheViewSlotsMessagesAreStoredAndOnlyWithHistoryOn) {
    app::App& a = make();
    ::setenv("COMPUTERNAME", " DESK-1 ", 1);
    open_view_session(a, gui, *net, 40, 918203441);
    app::store_chat_message(a, 40, true, "giden");
    event(ev::ChatReceived{40, "gelen"});
    frame();
    event(ev::SessionStarted{30, true, true, 100, 100});  // a host session
    frame();
    event(ev::ChatReceived{30, "host chat"});
    frame();
    app::store_chat_message(a, 30, true, "host reply");
    EXPECT_EQ(a.net->host_slot->lines.size(), 1u);  // shown, never stored
    a.chat_history = false;
    event(ev::ChatReceived{40, "off"});
    frame();
    EXPECT_EQ(a.net->view_slot->lines.back().text, "off");  // shown all the same
    // Of the five messages only the first two qualify: the host session's two and the one received
    // with history off leave no row.
    const auto recs = stored_chat(*store);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_TRUE(recs[0].out);
    EXPECT_EQ(recs[0].text, "giden");
    EXPECT_EQ(recs[0].from, "DESK-1");
    EXPECT_FALSE(recs[1].out);
    EXPECT_EQ(recs[1].from, "Ofis PC");
    // Stored in whole seconds; two in the same second differ only by their id.
    EXPECT_EQ(recs[0].ts % 1000, 0u);
    EXPECT_EQ(recs[0].ts, recs[1].ts);
    EXPECT_NE(recs[0].mid, recs[1].mid);
    EXPECT_EQ(recs[0].mid.size(), 16u);
    EXPECT_EQ(recs[0].mid.find_first_not_of("0123456789abcdef"), std::string::npos);
    ::unsetenv("COMPUTERNAME");
}

// Run only as the child of the test below: writes 250 messages of one peer and ends.
TEST(ChatChild, WritesTwoHundredFifty) {
    // This is a plain TEST, not AppTest, whose SetUp would point TAVRO_HOME at a fresh directory;
    // the child has to write into the home inherited from the parent.
    if (!std::getenv("TAVRO_CHAT_CHILD")) GTEST_SKIP() << "runs as a child process only";
    ManualClock clock;
    FakeGui gui;
    auto plug = std::make_shared<NetPlug>();
    auto a = app::app_new(
        gui, store_open(data_dir()), {},
        fake_services(clock, plug, std::make_shared<Updates>(), std::make_shared<Notices>()));
    open_view_session(*a, gui, *plug, 7, 555555555);
    // Even numbers count as sent, odd ones as received, so 50, the oldest of the newest 200, is a
    // sent line and 51 a received one.
    for (int i = 0; i < 250; ++i) app::store_chat_message(*a, 7, i % 2 == 0, std::to_string(i));
    store_flush(*a->store);
}

TEST_F(ChatTest, NewestTwoHundredComeBackInANewProcess) {
    {
        std::string self = "/proc/self/exe",
                    filter = "--gtest_filter=ChatChild.WritesTwoHundredFifty";
        char* argv[] = {self.data(), filter.data(), nullptr};
        ::setenv("TAVRO_CHAT_CHILD", "1", 1);
        pid_t pid = 0;
        // environ hands the child the variable just set as well as the fixture's TAVRO_HOME and
        // key path; without them it would skip or write elsewhere.
        ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
        ::unsetenv("TAVRO_CHAT_CHILD");
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    app::App& a = make();
    open_view_session(a, gui, *net, 9, 555555555);
    // The session starts without waiting for the store; its history comes a frame later.
    EXPECT_TRUE(a.net->view_slot->history);
    EXPECT_TRUE(a.net->view_slot->lines.empty());
    take_history(a, gui);
    const auto& lines = a.net->view_slot->lines;
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front().text, "50");
    EXPECT_EQ(lines.back().text, "249");
    for (const auto& l : lines) EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(lines.front().out);  // 50 was sent from here
    EXPECT_FALSE(lines[1].out);
    // Another peer has no history.
    event(ev::SessionEnded{9, EndReason::EndedHere});
    open_view_session(a, gui, *net, 10, 666666666);
    take_history(a, gui);
    // An empty answer also ends the request: history is cleared and no line is added.
    EXPECT_FALSE(a.net->view_slot->history);
    EXPECT_TRUE(a.net->view_slot->lines.empty());
}

TEST_F(ChatTest, ASessionStartsWhileTheWriterIsBusyAndItsHistoryComesFirst) {
    app::App& a = make();
    const std::uint32_t peer = 555555555;
    open_view_session(a, gui, *net, 9, peer);
    for (const char* text : {"eski 1", "eski 2"}) app::store_chat_message(a, 9, true, text);
    event(ev::SessionEnded{9, EndReason::EndedHere});
    frame();

    // The writer is stuck on a command (a slow disk, a long queue) for longer than any
    // flush waits; the session's first frames never wait for it.
    bool waited = false;
    {
        StuckWriter stuck(*a.store, 20);
        store_send(*a.store, store_cmd::KvPut{"probe", "x"});
        open_view_session(a, gui, *net, 10, peer);
        event(ev::ChatReceived{10, "yeni"});
        frame();
        // Read before the destructor runs: releasing the writer also sets this flag, so true at
        // this point can only mean that the 20 seconds ran out while the frames were running.
        waited = stuck.let_go();
    }
    EXPECT_FALSE(waited) << "a frame waited for the store writer";
    ASSERT_TRUE(a.net->view_slot->history);
    ASSERT_EQ(a.net->view_slot->lines.size(), 1u);

    // Once the writer is through, the stored lines go before the session's own, and the
    // line of this session (queued behind the request) is not among them.
    take_history(a, gui);
    const auto& lines = a.net->view_slot->lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "eski 1");
    EXPECT_EQ(lines[1].text, "eski 2");
    EXPECT_EQ(lines[0].status, 1);
    EXPECT_EQ(lines[2].text, "yeni");
    EXPECT_EQ(lines[2].status, 0);
    // A direct load now finds three rows: "yeni" was stored too, only behind the request that
    // returned the two old ones.
    EXPECT_EQ(app::load_chat_history(a, peer).size(), 3u);
}

// Run only as the child of the test below: queues 2,000 messages for each of two peers,
// takes the exit path and ends as the program does, without closing the store.
TEST(ChatChild, QueuesFourThousandThenExits) {
    if (!std::getenv("TAVRO_CHAT_EXIT_CHILD")) GTEST_SKIP() << "runs as a child process only";
    ManualClock clock;
    FakeGui gui;
    auto plug = std::make_shared<NetPlug>();
    auto a = app::app_new(
        gui, store_open(data_dir()), {},
        fake_services(clock, plug, std::make_shared<Updates>(), std::make_shared<Notices>()));
    for (std::uint32_t sid : {1u, 2u}) {
        open_view_session(*a, gui, *plug, sid, 500000000 + sid);
        for (int i = 0; i < 2000; ++i)
            app::store_chat_message(*a, sid, i % 3 == 0, std::to_string(i));
        plug->send(ev::SessionEnded{sid, EndReason::EndedHere});
        app::app_logic(*a, gui);
    }
    app::app_on_exit(*a, gui);
    // _Exit runs no destructors and no exit handlers, so rows still queued reach the disk through
    // app_on_exit or not at all.
    std::_Exit(0);
}

TEST_F(ChatTest, EveryQueuedRowIsOnDiskAfterTheExitPath) {
    std::string self = "/proc/self/exe", filter = "--gtest_filter=ChatChild.QueuesFourThousand*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    ::setenv("TAVRO_CHAT_EXIT_CHILD", "1", 1);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
    ::unsetenv("TAVRO_CHAT_EXIT_CHILD");
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

    const std::vector<ChatRec> recs = stored_chat(*open_store());
    // Status 0 proves little, as the child sets it itself and a skipped test ends with it too; the
    // count shows that the rows were written.
    ASSERT_EQ(recs.size(), 4000u);
    for (std::size_t i = 0; i < recs.size(); ++i) {
        ASSERT_EQ(recs[i].text, std::to_string(i % 2000)) << i;
        // The modulo by 2000 comes first because the second peer starts again at 0: row 2003 holds
        // text 3, a sent line, though 2003 % 3 is 2.
        ASSERT_EQ(recs[i].out, i % 2000 % 3 == 0) << i;
    }
}

TEST_F(ChatTest, RowsThatDoNotReadAreSkippedWithTheirLine) {
    app::App& a = make();
    const std::uint32_t peer = 555555555;
    {
        StoreDb& db = *open_store()->db;
        std::lock_guard lk(db.conn_mu);
        const RowId id = row_id(db.key, peer_row_name(peer));
        const RowId other = row_id(db.key, peer_row_name(peer + 1));
        auto insert = [&](std::span<const std::uint8_t> peer_col, const Bytes& v) {
            auto [stmt, st] =
                sql::Stmt::prepare(db.conn, "INSERT INTO chat(peer, v) VALUES(?1, ?2)");
            ASSERT_TRUE(st);
            ASSERT_TRUE(stmt.bind_blob(1, peer_col));
            ASSERT_TRUE(stmt.bind_blob(2, v));
            ASSERT_TRUE(stmt.run());
        };
        auto seal = [&](const RowId& for_peer, std::string_view json) {
            return seal_row(db.key, row_aad(kTableChat, for_peer), as_bytes(json));
        };
        insert(id, seal(id, R"({"mid":"00","out":false,"text":"ok1","ts":0,"from":"x"})"));
        // Opens correctly but lacks "from"; it is skipped with the same line as a failed
        // authentication.
        insert(id, seal(id, R"({"mid":"01","out":false,"text":"no from","ts":0})"));
        insert(id, seal(other, R"({"mid":"02","out":false,"text":"other aad","ts":0,"from":"x"})"));
        insert(id, Bytes(50, 7));  // fails authentication
        insert(id, seal(id, R"({"mid":"03","out":true,"text":"ok2","ts":86399000,"from":"x"})"));
    }
    ::testing::internal::CaptureStderr();
    auto lines = app::load_chat_history(a, peer);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "ok1");
    EXPECT_EQ(lines[0].ts, 0);
    EXPECT_EQ(lines[0].clock, "03:00");
    // The stored 86399000 ms come back as 86399 seconds, 23:59:59 UTC, which is 02:59 at UTC+3.
    EXPECT_EQ(lines[1].ts, 86399);
    EXPECT_EQ(lines[1].clock, "02:59");
    const std::string line = "[store] chat row failed authentication (skipped)\n";
    std::size_t n = 0;
    for (auto at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++n;
    // The three are the row without "from", the one sealed for another peer and the 50 raw bytes.
    EXPECT_EQ(n, 3u) << err;
}

TEST(ChatText, ClockAtUtcPlusThree) {
    EXPECT_EQ(app::chat_clock(0), "03:00");
    EXPECT_EQ(app::chat_clock(-1), "02:59");
    // -86400 + 10800 is -75600, still negative; it has to wrap up to 10800, which is 03:00, where
    // the plain % of C++ would keep the minus sign.
    EXPECT_EQ(app::chat_clock(-86400), "03:00");
    EXPECT_EQ(app::chat_clock(75600), "00:00");
    EXPECT_EQ(app::chat_clock(1700000000), "01:13");
}

// A variable that is set but blank, empty or not valid UTF-8 gives the fixed name; the host name
// counts only when the variable is unset.
TEST(ChatText, ComputerName) {
    struct Row {
        const char* env;
        std::string want;
    };
    for (const Row& r :
         {Row{"  ", "Tavro"}, Row{" DESK-1 ", "DESK-1"}, Row{"", "Tavro"}, Row{"\xff", "Tavro"}}) {
        ::setenv("COMPUTERNAME", r.env, 1);
        EXPECT_EQ(app::computer_name(), r.want) << r.env;
    }
    ::unsetenv("COMPUTERNAME");
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(app::computer_name(), *host ? std::string(host) : "Tavro");
}

// The limit counts characters, not bytes, and includes the ellipsis: five two-byte letters at
// limit 3 become two letters and "…", while "abc" at limit 3 stays whole. The text comes from the
// first line with visible content; control and zero-width characters vanish, and Unicode blanks
// count as blanks.
TEST(ChatText, CompactText) {
    struct Row {
        std::string text;
        std::size_t limit;
        std::string want;
    };
    std::string long_line;
    for (int i = 0; i < 130; ++i) long_line += static_cast<char>('a' + i % 26);
    // Cutting at 119 characters leaves the 118 letters and one blank; the blank is dropped, so the
    // result is 119 characters long, one under the limit.
    std::string spaced = std::string(118, 'x') + "  yz";
    for (const Row& r : {
             Row{"\n\n  Hi\tthere  \nsecond", 48, "Hi there"},
             Row{"\x01\x02\x7f", 48, ""},
             Row{long_line, 120, long_line.substr(0, 119) + "…"},
             Row{spaced, 120, std::string(118, 'x') + "…"},  // no blank before the ellipsis
             Row{"a\r\nb", 10, "a"},
             Row{"\u200bzero\u202ewidth\ufeff", 48, "zerowidth"},
             Row{"\u00a0 Çağrı\u3000Öz ", 48, "Çağrı Öz"},
             Row{"şşşşş", 3, "şş…"},
             Row{"abc", 3, "abc"},
         })
        EXPECT_EQ(app::compact_text(r.text, r.limit), r.want) << r.text;
}

}  // namespace
}  // namespace tavro::test
