/*
 * Real database files are put into a broken or awkward state, opened with store_open, and then
 * judged by the log on stderr, the flags of the store and the bytes left on disk. The outcomes
 * told apart are a working store on the file, a working store on a new file with the old one
 * renamed beside it, and a store that runs in memory. Damage is done through raw SQLite or file
 * writes while no store holds the file, except in the test for damage found in use. Fault switches
 * are raised before an open and lowered again afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "fixture.h"
#include "platform/protect.h"
#include "store/faults.h"
#include "store/kv.h"
#include "store/rows.h"
#include "store/store.h"

using namespace tavro;
using namespace tavro::test;

namespace {

class Open : public StoreTest {
  public:
    // The switches are set through free functions and not held by the fixture, so a test that
    // stops early at an ASSERT would pass its faults on to the next one without this reset.
    void TearDown() override {
        set_fail_set_aside_rename(false);
        set_plain_rename_only(false);
        set_protect_fault(ProtectFault::None);
        set_protect_user_home(std::nullopt);
        StoreTest::TearDown();
    }

    // A good database holding one kv value, closed again.
    void make_good_db() {
        // The store is released when this function returns, so a setup step can then edit the file
        // through its own connection.
        auto s = store_open(home());
        kv_cache_set(*s, "state", "kept");
        store_flush(*s);
    }

    // Lists the databases that were renamed away, without their journals, so that the size of the
    // result is the number of set-aside databases. A missing directory gives an empty list, as
    // directory_iterator would throw on it.
    std::vector<fs::path> set_aside_files() const {
        std::vector<fs::path> out;
        if (!fs::exists(home())) return out;
        for (const auto& e : fs::directory_iterator(home()))
            if (e.path().filename().string().starts_with("tavro.db.unreadable-") &&
                !e.path().filename().string().ends_with("-journal"))
                out.push_back(e.path());
        return out;
    }
};

// Has to equal the entropy the store uses for dk. With another value the blob would not open, and
// the length cases would log invalid data instead of "dk length".
constexpr std::string_view kEntropy = "tavro-dk-v1";

// Stores a correctly protected dk of n bytes, so that unprotecting it succeeds and the length
// check behind it is reached. A failed ASSERT here leaves this helper but not the test that called
// it.
void replace_dk_with_length(const fs::path& db, std::size_t n) {
    const Bytes raw(n, 7);
    ProtectResult p = protect_data(raw, as_bytes(kEntropy));
    ASSERT_TRUE(p.ok());
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "UPDATE meta SET v=?1 WHERE k='dk'", -1, &s, nullptr),
              SQLITE_OK);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes during the bind.
    sqlite3_bind_blob(s, 1, p.data.data(), static_cast<int>(p.data.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(h);
}

// Flips 16 bytes at the start of the kv table's root page, as a disk or a stray write
// might, and bumps the header's change counter so that a connection that holds the file
// open reads the page again.
void damage_kv_root_page(const fs::path& db) {
    const long long root = sql_int(db, "SELECT rootpage FROM sqlite_schema WHERE name='kv'");
    const long long page = sql_int(db, "PRAGMA page_size");
    ASSERT_GT(root, 1);
    ASSERT_GT(page, 0);
    std::string bytes = read_file(db);
    // SQLite numbers pages from 1, so page 4 of a file with 4096-byte pages starts at 3 * 4096 =
    // 12288.
    const std::size_t at = static_cast<std::size_t>((root - 1) * page);
    ASSERT_LE(at + 16, bytes.size());
    // The first byte of a b-tree page is its type. The 0x0D of a table leaf becomes 0xF2, which is
    // no valid type, so SQLite reports the page as corrupt when it loads it.
    for (std::size_t i = 0; i < 16; ++i) bytes[at + i] = static_cast<char>(bytes[at + i] ^ 0xFF);
    // The change counter is a big-endian number in bytes 24 to 27, so this is its lowest byte. A
    // wrap from 255 to 0 carries nothing over, but the value still differs, which is what counts.
    bytes[27] = static_cast<char>(bytes[27] + 1);
    // Opening with in and out together keeps the file and its length, and the write replaces its
    // contents in place, so a connection that is already open looks at the same file.
    std::fstream out(db, std::ios::in | std::ios::out | std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What has become of the database file after the open: Fresh expects no set-aside file, Untouched
// also expects the old bytes in place, and SetAside expects exactly one renamed file with the old
// bytes.
enum class Fate { Fresh, Untouched, SetAside };

struct Case {
    const char* name;
    // Gets the fixture as an argument, so that a lambda without captures can use its helpers.
    std::function<void(Open&)> setup;
    // Also fixes the expected failing flag, which is the opposite, and decides whether a write is
    // tried at the end.
    bool persistent;
    // Independent of persistent: a failed rename leaves the store in memory and still gives the
    // notice.
    bool notice;
    std::vector<std::string> log;  // the lines expected, in order
    Fate fate;
};

}  // namespace

TEST_F(Open, NewDirectoryIsCreatedPrivateWithSchemaAndKey) {
    testing::internal::CaptureStderr();
    {
        // The inner block releases the store before the file is queried from outside.
        auto s = store_open(home() / "nested");
        EXPECT_TRUE(s->persistent);
        EXPECT_FALSE(s->failing->load());
        EXPECT_FALSE(s->take_set_aside_notice());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const fs::path db = home() / "nested" / "tavro.db";
    EXPECT_EQ(mode_of(home()), 0700u);
    EXPECT_EQ(mode_of(home() / "nested"), 0700u);
    EXPECT_EQ(mode_of(db), 0600u);
    // SQLite may keep any type in a column, so the type is part of the condition; the text '1'
    // would be refused at the next open.
    EXPECT_EQ(sql_int(db, "SELECT v FROM meta WHERE k='schema' AND typeof(v)='integer'"), 1);
    // The 32-byte dk is stored protected. With a version byte, a 24-byte nonce and a 16-byte tag
    // it comes to 73 bytes, so a length of 32 would mean the bare key.
    EXPECT_GT(sql_int(db, "SELECT length(v) FROM meta WHERE k='dk' AND typeof(v)='blob'"), 32);
    EXPECT_EQ(mode_of(key_path()), 0600u);
    EXPECT_EQ(mode_of(key_path().parent_path()), 0700u);
}

TEST_F(Open, RecoveryTable) {
    const std::string garbage(4096, 'g');
    // Captured by reference: the setup of the busy case opens it, and the loop closes it once
    // store_open has returned.
    sqlite3* locker = nullptr;
    const std::vector<Case> cases = {
        {"new directory", [](Open&) {}, true, false, {}, Fate::Fresh},
        {"garbage file",
         [&](Open& t) { write_file(t.db_file(), garbage); },
         true,
         true,
         {"[store] db unreadable (file is not a database); setting aside"},
         Fate::SetAside},
        {"busy past the timeout",
         [&](Open& t) {
             t.make_good_db();
             ASSERT_EQ(sqlite3_open(t.db_file().c_str(), &locker), SQLITE_OK);
             // The lock lasts as long as this connection keeps its transaction open, which is
             // through the whole store_open. A lock says nothing about the contents, so the file
             // has to stay where it is.
             ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                       SQLITE_OK);
         },
         false,
         false,
         {"[store] db unavailable (database is locked); running in memory"},
         Fate::Untouched},
        {"rename fails",
         [&](Open& t) {
             // The file is judged unreadable but cannot be moved, so no new database may be made
             // over it. The store runs in memory and the garbage stays in place.
             write_file(t.db_file(), garbage);
             set_fail_set_aside_rename(true);
         },
         false,
         true,
         {"[store] db unreadable (file is not a database); setting aside",
          "[store] rename failed: Permission denied (os error 13)"},
         Fate::Untouched},
        {"fresh open fails",
         [&](Open& t) {
             // Garbage is found before any key is needed, so the file is already set aside when
             // protecting the new dk fails. That leaves a set-aside file together with a store in
             // memory.
             write_file(t.db_file(), garbage);
             set_protect_fault(ProtectFault::ProtectFails);
         },
         false,
         true,
         {"[store] db unreadable (file is not a database); setting aside",
          "[store] fresh db failed: CryptProtectData: Input/output error (os error 5)"},
         Fate::SetAside},
        {"protection fails on a new database",
         [](Open&) { set_protect_fault(ProtectFault::ProtectFails); },
         false,
         false,
         {"[store] db unavailable (CryptProtectData: Input/output error (os error 5)); running "
          "in memory"},
         Fate::Untouched},
        {"rows without schema",
         [](Open& t) {
             t.make_good_db();
             // The kv row is still there, so the file must not pass for a new database that just
             // lacks its schema.
             sql_exec(t.db_file(), "DELETE FROM meta");
         },
         true,
         true,
         {"[store] db unreadable (schema missing); setting aside"},
         Fate::SetAside},
        {"dk without schema",
         [](Open& t) {
             t.make_good_db();
             // The reverse of the case before: no kv rows, but the dk that is left shows that the
             // file was in use.
             sql_exec(t.db_file(), "DELETE FROM meta WHERE k='schema'; DELETE FROM kv");
         },
         true,
         true,
         {"[store] db unreadable (schema missing); setting aside"},
         Fate::SetAside},
        {"schema stored as text",
         [](Open& t) {
             t.make_good_db();
             // The right number in the wrong type is refused just like another version.
             sql_exec(t.db_file(), "UPDATE meta SET v='1' WHERE k='schema'");
         },
         true,
         true,
         {"[store] db unreadable (schema version); setting aside"},
         Fate::SetAside},
        {"schema 2",
         [](Open& t) {
             t.make_good_db();
             sql_exec(t.db_file(), "UPDATE meta SET v=2 WHERE k='schema'");
         },
         true,
         true,
         {"[store] db unreadable (schema version); setting aside"},
         Fate::SetAside},
        {"dk missing",
         [](Open& t) {
             t.make_good_db();
             sql_exec(t.db_file(), "DELETE FROM meta WHERE k='dk'");
         },
         true,
         true,
         {"[store] db unreadable (dk missing); setting aside"},
         Fate::SetAside},
        {"dk stored as text",
         [](Open& t) {
             t.make_good_db();
             sql_exec(t.db_file(), "UPDATE meta SET v='abc' WHERE k='dk'");
         },
         true,
         true,
         {"[store] db unreadable (invalid column type for dk); setting aside"},
         Fate::SetAside},
        {"dk of another account",
         [](Open& t) {
             t.make_good_db();
             // The right length but other bytes, so the key file itself is accepted and opening
             // the blob is what fails.
             write_file(t.key_path(), std::string(32, 'x'));
         },
         true,
         true,
         {"[store] db unreadable (CryptUnprotectData: the data is invalid); setting aside"},
         Fate::SetAside},
        {"master key gone",
         [](Open& t) {
             t.make_good_db();
             // A missing key counts as lasting, so the database is set aside. In the next case
             // something is at the path but cannot be read as a key, which counts as passing, and
             // the database is kept for a later run.
             fs::remove(t.key_path());
         },
         true,
         true,
         {"[store] db unreadable (CryptUnprotectData: No such file or directory (os error 2)); "
          "setting aside"},
         Fate::SetAside},
        {"master key unreadable right now",
         [](Open& t) {
             t.make_good_db();
             fs::remove(t.key_path());
             fs::create_directory(t.key_path());
         },
         false,
         false,
         {"[store] db unavailable (CryptUnprotectData: key file is not a regular file); running "
          "in memory"},
         Fate::Untouched},
        {"file system without no-replace renames or hard links",
         [&](Open& t) {
             write_file(t.db_file(), garbage);
             // Setting aside has to work by a plain rename as well, with the same log and result
             // as for the ordinary garbage file.
             set_plain_rename_only(true);
         },
         true,
         true,
         {"[store] db unreadable (file is not a database); setting aside"},
         Fate::SetAside},
        {"master key damaged",
         [](Open& t) {
             t.make_good_db();
             // One byte short of 32, so the key file is refused for its length before the blob is
             // tried.
             write_file(t.key_path(), std::string(31, 'z'));
         },
         true,
         true,
         {"[store] db unreadable (CryptUnprotectData: key file damaged); setting aside"},
         Fate::SetAside},
        {"a damaged kv page",
         [](Open& t) {
             t.make_good_db();
             // The meta rows are intact here, so the damage has to be found by the check of the
             // pages.
             damage_kv_root_page(t.db_file());
         },
         true,
         true,
         {"[store] db unreadable (quick_check: *** in database main *** Page 4: "
          "btreeInitPage() returns error code 11); setting aside"},
         Fate::SetAside},
        {"dk of 31 bytes",
         [](Open& t) {
             t.make_good_db();
             // Together with the case of 33 bytes this pins the length at exactly 32.
             replace_dk_with_length(t.db_file(), 31);
         },
         true,
         true,
         {"[store] db unreadable (dk length); setting aside"},
         Fate::SetAside},
        {"dk of 33 bytes",
         [](Open& t) {
             t.make_good_db();
             replace_dk_with_length(t.db_file(), 33);
         },
         true,
         true,
         {"[store] db unreadable (dk length); setting aside"},
         Fate::SetAside},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the store, so it is destroyed after it, also when an ASSERT returns
        // early. A directory per case keeps set-aside files of one case out of the count of the
        // next.
        TempDir dir;
        use_base(dir.path());
        c.setup(*this);
        // Taken after the setup and before the open, so these are the bytes that must survive in
        // place or under the new name.
        const bool existed = fs::exists(db_file());
        const std::string before = existed ? read_file(db_file()) : "";

        testing::internal::CaptureStderr();
        auto s = store_open(home());
        const std::string log = testing::internal::GetCapturedStderr();
        // Closing rolls the transaction back and frees the lock, which the comparison of the file
        // below needs. The null keeps later cases from closing it again.
        if (locker) {
            sqlite3_close(locker);
            locker = nullptr;
        }
        // Lowered before the checks, so that the write at the end of a case and the setup of the
        // next run without faults.
        set_fail_set_aside_rename(false);
        set_plain_rename_only(false);
        set_protect_fault(ProtectFault::None);

        std::string expected_log;
        for (const auto& l : c.log) expected_log += l + "\n";
        // The whole output is compared, so an extra line fails as well as a missing one.
        EXPECT_EQ(log, expected_log);
        EXPECT_EQ(s->persistent, c.persistent);
        EXPECT_EQ(s->failing->load(), !c.persistent);
        EXPECT_EQ(s->take_set_aside_notice(), c.notice);
        EXPECT_FALSE(s->take_set_aside_notice()) << "the notice is delivered once";

        const auto aside = set_aside_files();
        switch (c.fate) {
            case Fate::Fresh:
                EXPECT_TRUE(aside.empty());
                break;
            case Fate::Untouched:
                EXPECT_TRUE(aside.empty());
                // A file that did not exist may now exist, but holds nothing.
                if (existed) {
                    EXPECT_EQ(read_file(db_file()), before);
                } else if (fs::exists(db_file())) {
                    EXPECT_EQ(fs::file_size(db_file()), 0u);
                }
                break;
            case Fate::SetAside:
                ASSERT_EQ(aside.size(), 1u);
                EXPECT_EQ(read_file(aside[0]), before);
                break;
        }
        if (c.persistent) {
            // The store works on a fresh file: a value written now is on disk.
            kv_cache_set(*s, "state", "new");
            auto v = kv_read(*s, "state");
            ASSERT_TRUE(v);
            EXPECT_EQ(std::string(v->begin(), v->end()), "new");
            // A separate connection counts the row without a store_flush in between, so the value
            // has to be committed by the time kv_read has returned.
            EXPECT_EQ(sql_int(db_file(), "SELECT count(*) FROM kv"), 1);
        }
        s.reset();
    }
}

TEST_F(Open, SetAsideNeverReplacesAndTakesTheJournalAlong) {
    const std::string kJournal = std::string(1, '\0') + "stale journal";
    // Two unreadable databases in a row within one second get distinct names; the stale
    // journal of the second moves with it. (Its first byte is zero, so SQLite itself does
    // not treat it as hot and leaves it alone.)
    std::vector<std::string> contents = {"first garbage", "second garbage"};
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // The first file is all 'a' and the second all 'b', so one byte is enough to tell them
        // apart later.
        write_file(db_file(), std::string(4096, 'a' + static_cast<char>(i)));
        if (i == 1) write_file(home() / "tavro.db-journal", kJournal);
        testing::internal::CaptureStderr();
        auto s = store_open(home());
        (void)testing::internal::GetCapturedStderr();
        EXPECT_TRUE(s->persistent);
        EXPECT_TRUE(s->take_set_aside_notice());
    }
    const auto aside = set_aside_files();
    ASSERT_GE(aside.size(), 2u);
    std::vector<std::string> seen;
    // Sorted afterwards because a directory listing has no fixed order. The comparison with two
    // letters also rules out a third file.
    for (const auto& p : aside) seen.push_back(read_file(p).substr(0, 1));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    for (const auto& p : aside) {
        const fs::path journal = p.string() + "-journal";
        if (read_file(p)[0] == 'b') {
            EXPECT_EQ(read_file(journal), kJournal);
        } else {
            EXPECT_FALSE(fs::exists(journal));
        }
    }
    // A journal left under the old name would lie beside the fresh database and seem to belong to
    // it.
    EXPECT_FALSE(fs::exists(home() / "tavro.db-journal"));
}

TEST_F(Open, RegistryGivesOneStorePerDirectory) {
    // The same directory in three spellings: plain, with a slash at the end, and with a doubled
    // slash. Pointer equality shows that paths are brought to one form before the lookup.
    auto a = store_open(home());
    auto b = store_open(home().string() + "/");
    auto c = store_open(home().parent_path().string() + "//home");
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get(), c.get());
    // Expires only if the registry itself holds no owning pointer, so the store closes with its
    // last user and the next open makes a new one.
    std::weak_ptr<Store> old = a;
    a.reset();
    b.reset();
    c.reset();
    EXPECT_TRUE(old.expired());
    auto d = store_open(home());
    EXPECT_TRUE(old.expired());
    EXPECT_TRUE(d->persistent);
}

TEST_F(Open, InMemoryStoreWorksAndLowersFailingOnFirstWrite) {
    set_protect_fault(ProtectFault::ProtectFails);
    testing::internal::CaptureStderr();
    auto s = store_open(home());
    (void)testing::internal::GetCapturedStderr();
    // Lowering the fault after the open does not bring the store back to disk; it stays in memory
    // for its lifetime here.
    set_protect_fault(ProtectFault::None);
    ASSERT_FALSE(s->persistent);
    EXPECT_TRUE(s->failing->load());
    kv_cache_set(*s, "window", "w");
    auto v = kv_read(*s, "window");
    ASSERT_TRUE(v);
    EXPECT_EQ(std::string(v->begin(), v->end()), "w");
    // A write that succeeds clears the flag, even though the data is in memory alone.
    EXPECT_FALSE(s->failing->load());
}

TEST_F(Open, DamageFoundInUseStopsWritesAndSetsTheFileAsideNextTime) {
    {
        auto s = store_open(home());
        kv_cache_set(*s, "identity", R"({"id":"123456789","token":"t"})");
        kv_cache_set(*s, "state", "kept");
        store_flush(*s);
    }
    // Opened while the file is still good, so the check at opening passes and the damage is met by
    // a later read.
    auto s = store_open(home());
    ASSERT_TRUE(s->persistent);
    damage_kv_root_page(db_file());
    const std::string damaged = read_file(db_file());

    // The identity cannot be read, and that is said rather than taken for "none".
    testing::internal::CaptureStderr();
    // An empty result alone would look like a missing value; the raised flag and the log line tell
    // the two apart.
    EXPECT_FALSE(kv_read(*s, "identity"));
    EXPECT_TRUE(s->failing->load());
    kv_cache_set(*s, "state", "changed");
    store_flush(*s);
    // The set and the flush after the failed read add no lines of their own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[store] kv read failed: database disk image is malformed\n"
              "[store] db damaged; no more writes to it this run\n");
    EXPECT_TRUE(s->failing->load());
    // Released before the comparison, so a write made while closing would be caught too.
    s.reset();
    EXPECT_EQ(read_file(db_file()), damaged) << "nothing was written to the damaged file";

    // The next open sets it aside, bytes kept, and starts afresh.
    testing::internal::CaptureStderr();
    s = store_open(home());
    // The reason is not the quick_check text: the earlier run left a marker beside the database,
    // and that decides.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[store] db unreadable (damaged in an earlier run); setting aside\n");
    EXPECT_TRUE(s->persistent);
    EXPECT_FALSE(s->failing->load());
    EXPECT_TRUE(s->take_set_aside_notice());
    const auto aside = set_aside_files();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), damaged);
    // The marker has to go along with the damaged file, or it would speak against the fresh
    // database at the next open.
    EXPECT_FALSE(fs::exists(damage_marker_for(db_file())));
    EXPECT_FALSE(kv_read(*s, "identity"));
    kv_cache_set(*s, "state", "new");
    auto v = kv_read(*s, "state");
    ASSERT_TRUE(v);
    EXPECT_EQ(std::string(v->begin(), v->end()), "new");
}

TEST_F(Open, TheKeyDoesNotFollowHomeOrXdgDataHome) {
    ScopedEnv env;
    ::unsetenv("TAVRO_PROTECT_KEY");
    // Stands in for the home directory of the account, apart from the HOME variable that the runs
    // change.
    set_protect_user_home(base_ / "account");
    struct Run {
        std::optional<std::string> home, xdg;
    };
    const std::vector<Run> runs = {
        {(base_ / "h1").string(), std::nullopt},  // the first run writes
        {(base_ / "h1").string(), (base_ / "x1").string()},
        {(base_ / "h2").string(), (base_ / "x2").string()},
        {std::nullopt, std::nullopt},
        {(base_ / "h1").string(), std::nullopt},
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        env.set("HOME", runs[i].home);
        env.set("XDG_DATA_HOME", runs[i].xdg);
        testing::internal::CaptureStderr();
        // Local to the pass, so each run really opens the file again and has to unprotect dk anew.
        auto s = store_open(home());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(s->persistent);
        EXPECT_FALSE(s->take_set_aside_notice());
        // Later runs just read, so finding "kept" proves that they reached the same master key.
        if (i == 0) kv_cache_set(*s, "state", "kept");
        auto v = kv_read(*s, "state");
        ASSERT_TRUE(v);
        EXPECT_EQ(std::string(v->begin(), v->end()), "kept");
    }
    EXPECT_TRUE(set_aside_files().empty());
}
