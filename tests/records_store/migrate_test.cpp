/*
 * Tests the move of older identity and settings files into the encrypted database, which happens
 * while the store opens. Tests usually copy a prepared home or write a file, open the store, and
 * then compare its log, the stored values and the files left on disk. Files whose contents arrived
 * are deleted, unreadable ones are set aside with a .bad suffix, and values already in the
 * database win if they are usable. Where a test opens the store twice, it releases the first one
 * in between, as a restart would.
 */
#include <gtest/gtest.h>

#include "home.h"
#include "store/kv.h"
#include "store/legacy_text.h"
#include "store/migrate.h"
#include "store/records.h"
#include "store/records_json.h"

using namespace tavro;
using namespace tavro::test;

namespace {

// Holds the store as a member so that the helpers share it and a test can drop it midway and open
// the same home again.
class Migration : public HomeTest {
  public:
    void copy_fixture(const std::string& name) {
        fs::create_directories(home());
        // Copies the contents of the fixture into the home, subdirectories included, and adds to
        // what is already there. A database created earlier in the test therefore stays in place
        // beside the legacy files.
        fs::copy(fs::path(TAVRO_LEGACY_FIXTURES) / name, home(), fs::copy_options::recursive);
    }
    fs::path identity() const { return home() / "identity.json"; }
    fs::path settings() const { return home() / "data" / kLegacySettingsName; }

    // Opens the store (which migrates) and returns what it logged.
    std::string open_logged() {
        ::testing::internal::CaptureStderr();
        // The new store is opened before the assignment lets go of an old one, so call close()
        // first when opening again.
        store_ = store_open(home());
        return ::testing::internal::GetCapturedStderr();
    }
    std::optional<std::string> kv(std::string_view key) {
        return kv_storage_get_string(KvStorage{store_}, key);
    }
    // Releases the store, as the end of a process does.
    void close() { store_.reset(); }

    std::shared_ptr<Store> store_;
};

}  // namespace

TEST_F(Migration, MovesVerifiesAndDeletes) {
    copy_fixture("good");
    // Read before opening, because a successful move deletes the file.
    const std::string legacy = read_file(settings());
    EXPECT_EQ(open_logged(), "");

    EXPECT_EQ(*kv("identity"), identity_to_json(Identity{"555123456", "t0ken-secret"}));
    auto state = kv("state");
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, parse_legacy_map(legacy)->front().second);  // copied unchanged
    EXPECT_EQ(saved_from_text(*state)->lang, Lang::En);
    EXPECT_EQ(gui_memory_from_text(*kv(kGuiMemoryKey))->ini,
              "[Window][Debug##Default]\nPos=60,60\n");
    EXPECT_EQ(win_saved_from_text(*kv("window"))->normal_geometry->inner_size_points.x, 800.0f);
    EXPECT_FALSE(kv("other"));
    EXPECT_EQ(stored_recents(*store_), (std::vector<RecentRec>{{"Ayşe", 123456789, 1700000000},
                                                               {"Bora", 987654321, 1700000500}}));

    // The emptied data directory goes as well, not just the file in it.
    for (const char* gone : {"identity.json", "identity.json.tmp", "data"})
        EXPECT_FALSE(fs::exists(home() / gone)) << gone;

    close();
    // An empty log on a second start shows that the move left nothing behind to complain about.
    EXPECT_EQ(open_logged(), "");  // the second start finds nothing
    EXPECT_TRUE(kv("identity"));
}

// The two files are judged separately: the id here has eight digits where nine are needed, yet the
// settings still move. The copy set aside has its permissions narrowed from 0644 to 0600, since it
// still holds the token.
TEST_F(Migration, UnreadableIdentityIsSetAsideAndSettingsStillMove) {
    copy_fixture("bad_identity");
    ::chmod(identity().c_str(), 0644);
    EXPECT_EQ(open_logged(), "[store] legacy file unreadable: identity.json\n");
    const fs::path bad = home() / "identity.json.bad";
    EXPECT_EQ(read_file(bad), "{\"id\":\"55512345\",\"token\":\"t0ken-secret\"}");  // replaced
    EXPECT_EQ(mode_of(bad), 0600u);
    EXPECT_FALSE(fs::exists(identity()));
    EXPECT_FALSE(kv("identity"));
    EXPECT_EQ(*kv("state"), "(dark:false)");
    EXPECT_FALSE(fs::exists(home() / "data"));

    close();
    EXPECT_EQ(open_logged(), "");
}

// An id is nine digits without a leading zero, and the token must be present and not empty. Files
// that break this are set aside byte for byte, even when they are not valid UTF-8.
TEST_F(Migration, IdentityRefusals) {
    for (const char* text :
         {"{\"id\":\"012345678\",\"token\":\"t\"}", "{\"id\":\"12345678a\",\"token\":\"t\"}",
          "{\"id\":\"123456789\",\"token\":\"\"}", "{\"id\":\"123456789\"}", "not json",
          "{\"id\":\"123456789\",\"token\":\"\xFF\"}"}) {
        fs::create_directories(home());
        write_file(identity(), text);
        EXPECT_EQ(open_logged(), "[store] legacy file unreadable: identity.json\n") << text;
        // The home is not cleared between rounds, so this also shows that a later bad file
        // replaces the one set aside before it.
        EXPECT_EQ(read_file(home() / "identity.json.bad"), text);
        EXPECT_FALSE(kv("identity"));
        close();
    }
}

// Settings move as a whole or not at all: one unreadable part keeps the window, the state and the
// recents out of the database. The identity, where the fixture has one, is still moved.
TEST_F(Migration, UnreadableSettingsMoveNothingOfThem) {
    for (const char* fixture : {"bad_settings", "missing_seen"}) {
        SCOPED_TRACE(fixture);
        copy_fixture(fixture);
        // Noted before opening, because the file is gone afterwards in either case.
        const bool with_identity = fs::exists(identity());
        EXPECT_EQ(open_logged(), "[store] legacy file unreadable: app.txt\n");
        EXPECT_TRUE(fs::exists(home() / "data" / "app.txt.bad"));
        EXPECT_FALSE(fs::exists(settings()));
        EXPECT_FALSE(kv("window"));
        EXPECT_FALSE(kv("state"));
        EXPECT_TRUE(stored_recents(*store_).empty());
        EXPECT_EQ(bool(kv("identity")), with_identity);
        EXPECT_FALSE(fs::exists(identity()));
        close();
        // Clears the database and the .bad file, so the next fixture starts from nothing.
        fs::remove_all(home());
    }
}

// The settings file does not need both entries; a window alone is enough to move and to have the
// file removed.
TEST_F(Migration, WindowWithoutState) {
    copy_fixture("window_only");
    EXPECT_EQ(open_logged(), "");
    EXPECT_EQ(*kv("window"), "(fullscreen:true,maximized:false)");
    EXPECT_TRUE(stored_recents(*store_).empty());
    EXPECT_FALSE(fs::exists(home() / "data"));
}

// A readable file with nothing of use is neither an error nor a finished move: it stays where it
// is, without a log line, and the next start treats it the same way.
TEST_F(Migration, NothingToMoveLeavesTheFile) {
    copy_fixture("nothing_to_move");
    EXPECT_EQ(open_logged(), "");
    EXPECT_TRUE(fs::exists(settings()));
    EXPECT_FALSE(kv("other"));
    close();
    EXPECT_EQ(open_logged(), "");
    EXPECT_TRUE(fs::exists(settings()));
}

TEST_F(Migration, RecentsFilteredFirstWinsStoredKept) {
    // The database already knows 222222222 under another name.
    store_ = store_open(home());
    store_send(*store_, store_cmd::ReplaceRecents{{{"kept", 222222222, 9}}});
    // Flushed before closing so that the stored entry is in the database when the next open
    // compares it with the legacy list.
    store_flush(*store_);
    close();

    copy_fixture("recents_edge");
    EXPECT_EQ(open_logged(), "");
    // The stored entry keeps its name and its place at the front, and legacy entries with other
    // ids follow it. Of the legacy entries for one id, the first is the one taken.
    EXPECT_EQ(stored_recents(*store_),
              (std::vector<RecentRec>{{"kept", 222222222, 9}, {"first", 111111111, 3}}));
    EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(Migration, NewerStoredValuesWinAndTheMoveCompletes) {
    store_ = store_open(home());
    kv_cache_set(*store_, "state", "(dark:true)");
    kv_cache_set(*store_, "identity", identity_to_json(Identity{"999888777", "newer"}));
    // The same id as a legacy entry, with another name and a much older time: seen is 5 here
    // against 1700000000 in the file.
    store_send(*store_, store_cmd::ReplaceRecents{{{"renamed", 123456789, 5}}});
    store_flush(*store_);
    close();

    copy_fixture("good");
    EXPECT_EQ(open_logged(), "");
    EXPECT_EQ(*kv("state"), "(dark:true)");
    EXPECT_EQ(identity_from_json(*kv("identity"))->token, "newer");
    EXPECT_TRUE(kv("window"));  // what the database lacked was added
    // The stored entry wins because it is stored, not because it is more recent; its time of 5 is
    // kept. Bora, whom the database lacked, is added after it.
    EXPECT_EQ(stored_recents(*store_),
              (std::vector<RecentRec>{{"renamed", 123456789, 5}, {"Bora", 987654321, 1700000500}}));
    EXPECT_FALSE(fs::exists(identity()));
    EXPECT_FALSE(fs::exists(home() / "data"));
    close();
    EXPECT_EQ(open_logged(), "");
}

// A stored identity wins only if it could be used. Broken JSON, an empty or missing part, or an
// eight-digit id counts as none, so the legacy identity takes its place and its file is deleted.
TEST_F(Migration, AStoredIdentityThatCannotServeIsReplacedByTheLegacyOne) {
    for (const char* stored :
         {"garbage", R"({"id":"999888777","token":""})", R"({"id":"","token":"t"})",
          R"({"id":"99988877","token":"t"})", R"({"token":"t"})"}) {
        SCOPED_TRACE(stored);
        // Starts each round without a database, so the value from the round before cannot
        // influence this one.
        fs::remove_all(home());
        store_ = store_open(home());
        kv_cache_set(*store_, "identity", stored);
        store_flush(*store_);
        close();

        copy_fixture("good");
        EXPECT_EQ(open_logged(), "");
        EXPECT_EQ(*kv("identity"), identity_to_json(Identity{"555123456", "t0ken-secret"}));
        EXPECT_FALSE(fs::exists(identity()));
        close();
    }
}

TEST_F(Migration, AStoredRowThatDoesNotOpenIsKeptBeforeTheLegacyValueReplacesIt) {
    store_ = store_open(home());
    kv_cache_set(*store_, "identity", identity_to_json(Identity{"999888777", "stored"}));
    store_flush(*store_);
    Bytes damaged;
    {
        // The connection is shared with the store, so direct SQL holds its lock; the braces
        // release it before the store is closed.
        std::lock_guard lk(store_->db->conn_mu);
        sql::Conn& conn = store_->db->conn;
        // The identity is the one value this test has stored, so neither statement names a row.
        auto [read, rs] = sql::Stmt::prepare(conn, "SELECT v FROM kv");
        ASSERT_EQ(read.step().first, sql::Step::Row);
        damaged = read.column_bytes(0);
        // One flipped bit is enough to make the authenticated row fail to open, while its length
        // stays the same.
        damaged[30] ^= 0x01;
        auto [write, ws] = sql::Stmt::prepare(conn, "UPDATE kv SET v=?1");
        ASSERT_TRUE(write.bind_blob(1, damaged));
        ASSERT_TRUE(write.run());
    }
    close();

    copy_fixture("good");
    EXPECT_EQ(open_logged(), "[store] kv row failed authentication (skipped)\n");
    EXPECT_EQ(*kv("identity"), identity_to_json(Identity{"555123456", "t0ken-secret"}));
    std::lock_guard lk(store_->db->conn_mu);
    auto [kept, ks] = sql::Stmt::prepare(store_->db->conn, "SELECT k, v FROM kv_damaged");
    ASSERT_TRUE(ks);
    ASSERT_EQ(kept.step().first, sql::Step::Row);
    // Rows are filed under an id derived from the name with the store's key, so the test derives
    // it again to recognise the row.
    const RowId id = row_id(store_->db->key, "identity");
    EXPECT_EQ(kept.column_bytes(0), Bytes(id.begin(), id.end()));
    // The bytes are kept exactly as damaged, and the Done below shows that just one row was put
    // aside.
    EXPECT_EQ(kept.column_bytes(1), damaged);
    EXPECT_EQ(kept.step().first, sql::Step::Done);
}

TEST_F(Migration, UnreadableStoredRecentKeepsTheLegacyFiles) {
    store_ = store_open(home());
    {
        const RowId id = row_id(store_->db->key, peer_row_name(123456789));
        std::lock_guard lk(store_->db->conn_mu);
        // A single zero byte cannot be opened as a stored entry. It sits under 123456789, an id
        // that the legacy list also holds, so the move cannot confirm that this person arrived.
        auto [stmt, st] =
            sql::Stmt::prepare(store_->db->conn, "INSERT INTO recent(peer,v) VALUES(?1,x'00')");
        ASSERT_TRUE(st);
        ASSERT_TRUE(stmt.bind_blob(1, id));
        ASSERT_TRUE(stmt.run());
    }
    close();

    copy_fixture("good");
    ::chmod(identity().c_str(), 0644);
    const std::string log = open_logged();
    // Searched for instead of compared, so other log lines about the damaged row do not matter.
    EXPECT_NE(log.find("[store] migration verification failed; legacy files kept\n"),
              std::string::npos)
        << log;
    // When the check fails both files stay, including the identity that was stored successfully,
    // so nothing is lost.
    EXPECT_TRUE(fs::exists(identity()));
    EXPECT_EQ(mode_of(identity()), 0600u);  // it holds the relay token
    EXPECT_TRUE(fs::exists(settings()));
    EXPECT_TRUE(kv("identity"));  // what was written stays
}

// With no settings file at all, the identity is moved and the leftover empty directory is still
// removed.
TEST_F(Migration, IdentityAloneAlsoClearsAnEmptyDataDirectory) {
    fs::create_directories(home() / "data");
    write_file(identity(), "{\"id\":\"555123456\",\"token\":\"t\"}");
    EXPECT_EQ(open_logged(), "");
    EXPECT_EQ(identity_from_json(*kv("identity"))->id, "555123456");
    EXPECT_FALSE(fs::exists(identity()));
    EXPECT_FALSE(fs::exists(home() / "data"));
}
