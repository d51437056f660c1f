/*
 * Checks how database rows are sealed, named and read back, and how records are turned into JSON
 * and parsed again. The row tests derive a key from a fill byte, store sealed bytes in an
 * in-memory database and read them through the store functions, so key, table and row id all have
 * to agree. Where a bad row is to be reported, stderr is captured around the read and compared
 * whole. The JSON tests need no database: they pin the exact output text and list inputs the
 * readers must refuse.
 */
#include "store/rows.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "store/db.h"
#include "store/keys.h"
#include "store/records_json.h"

using namespace tavro;
using namespace tavro::test;

namespace {

// Equal fills give equal keys and different fills give different ones, so a test gets a foreign
// key simply by picking another number.
DataKey test_key(std::uint8_t fill) {
    RawKey raw;
    raw.bytes.fill(fill);
    return derive_row_keys(raw.bytes);
}

std::string str(const std::optional<Bytes>& b) {
    return b ? std::string(b->begin(), b->end()) : "<none>";
}

// A schema-only database in memory with a key, for the record readers.
struct MemDb {
    // The checks are EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow.
    MemDb() : key(test_key(1)) {
        auto [c, st] = sql::Conn::open(":memory:", kMemoryOpenFlags);
        EXPECT_TRUE(st);
        conn = std::move(c);
        auto r = store_init_schema(conn, false);
        EXPECT_TRUE(r.ok());
    }
    // Stores the bytes exactly as given, so a test can plant a value that a reader must refuse. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    void insert_recent(std::span<const std::uint8_t> peer, std::span<const std::uint8_t> v) {
        auto [s, st] = sql::Stmt::prepare(conn, "INSERT INTO recent(peer,v) VALUES(?1,?2)");
        ASSERT_TRUE(st);
        ASSERT_TRUE(s.bind_blob(1, peer));
        ASSERT_TRUE(s.bind_blob(2, v));
        ASSERT_TRUE(s.run());
    }
    void insert_recent_rec(std::uint32_t peer_id, const std::string& json) {
        // The same id goes into the peer column and into the sealing input. If the two differed,
        // the row would not open under its own id.
        const RowId id = row_id(key, peer_row_name(peer_id));
        insert_recent(id, seal_row(key, row_aad(kTableRecent, id), as_bytes(json)));
    }
    DataKey key;
    sql::Conn conn;
};

}  // namespace

TEST(Keys, DerivationIsStableAndKeysDiffer) {
    DataKey a = test_key(9), b = test_key(9), c = test_key(8);
    EXPECT_EQ(a.enc_key, b.enc_key);
    EXPECT_EQ(a.idx_key, b.idx_key);
    // One raw key yields two unlike keys; idx_key is the one that row_id feeds to hmac_sha256, as
    // a later test shows.
    EXPECT_NE(a.enc_key, a.idx_key);
    EXPECT_NE(a.enc_key, c.enc_key);
    // Releasing (here: moving from and clearing) leaves zeros behind.
    DataKey moved = std::move(a);
    EXPECT_EQ(a.enc_key, Key32{});
    EXPECT_EQ(a.idx_key, Key32{});
    moved.clear();
    EXPECT_EQ(moved.enc_key, Key32{});
    EXPECT_EQ(moved.idx_key, Key32{});
}

TEST(Rows, SealAndOpen) {
    DataKey k = test_key(1);
    const Bytes aad = row_aad(kTableKv, row_id(k, "state"));
    // Only the table changes the length: beside a 32-byte row id, 35, 39 and 37 leave 3, 7 and 5
    // bytes.
    EXPECT_EQ(aad.size(), 35u);
    EXPECT_EQ(row_aad(kTableRecent, RowId{}).size(), 39u);
    EXPECT_EQ(row_aad(kTableChat, RowId{}).size(), 37u);

    const Bytes empty = seal_row(k, aad, {});
    // Sealing adds 40 bytes: an empty value takes 40, and the five bytes of "hello" take 45 below.
    // Anything shorter than 40 must be refused.
    EXPECT_EQ(empty.size(), 40u);
    EXPECT_EQ(str(open_row(k, aad, empty)), "");
    EXPECT_FALSE(open_row(k, aad, std::span(empty).first(39)));

    // The same text sealed twice gives different bytes, so sealed values cannot be compared to
    // find out whether the text changed.
    const Bytes a = seal_row(k, aad, as_bytes("hello")), b = seal_row(k, aad, as_bytes("hello"));
    EXPECT_EQ(a.size(), 45u);
    EXPECT_NE(a, b);
    EXPECT_EQ(str(open_row(k, aad, a)), "hello");
    EXPECT_EQ(str(open_row(k, aad, b)), "hello");

    // Another row, another table, another key: nothing opens.
    EXPECT_FALSE(open_row(k, row_aad(kTableKv, row_id(k, "window")), a));
    // Key and row name are those that the value was sealed under; the table alone is enough to
    // make it fail.
    EXPECT_FALSE(open_row(k, row_aad(kTableRecent, row_id(k, "state")), a));
    EXPECT_FALSE(open_row(test_key(2), aad, a));
    Bytes bad = a;
    bad.back() ^= 1;
    EXPECT_FALSE(open_row(k, aad, bad));
}

TEST(Rows, RowIdsAreKeyedAndTableIndependent) {
    DataKey k = test_key(1);
    EXPECT_EQ(peer_row_name(123456789), "peer:123456789");
    // Nine digits is a minimum width, not a limit: 5 gets eight zeros, while the largest 32-bit id
    // keeps its ten digits. Other padding would give other row ids, and rows already stored would
    // no longer be found.
    EXPECT_EQ(peer_row_name(5), "peer:000000005");
    EXPECT_EQ(peer_row_name(4294967295u), "peer:4294967295");
    // The table is no part of the id, so a peer has the same row id in recent and in chat; row_aad
    // is what tells the tables apart.
    EXPECT_EQ(row_id(k, "peer:123456789"), hmac_sha256(k.idx_key, as_bytes("peer:123456789")));
    EXPECT_NE(row_id(k, "state"), row_id(test_key(2), "state"));
}

TEST(Rows, KvGetAndPut) {
    MemDb db;
    // The capture spans a read of an absent key, an overwrite and a good read, none of which may
    // print anything.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store_kv_get(db.conn, db.key, "never"));
    ASSERT_TRUE(store_kv_put(db.conn, db.key, "state", as_bytes("v1")));
    ASSERT_TRUE(store_kv_put(db.conn, db.key, "state", as_bytes("v2")));
    EXPECT_EQ(str(store_kv_get(db.conn, db.key, "state")), "v2");
    ASSERT_TRUE(store_kv_put(db.conn, db.key, "window", as_bytes("w")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Copy the sealed value of "window" into the row of "state".
    ASSERT_TRUE(db.conn.exec(
        "UPDATE kv SET v=(SELECT v FROM kv WHERE rowid=(SELECT max(rowid) FROM kv)) WHERE "
        "rowid=(SELECT min(rowid) FROM kv)"));
    testing::internal::CaptureStderr();
    // The copied bytes are intact and sealed with this very key, but for the row id of "window",
    // so they do not open as "state".
    EXPECT_FALSE(store_kv_get(db.conn, db.key, "state"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[store] kv row failed authentication (skipped)\n");
    EXPECT_EQ(str(store_kv_get(db.conn, db.key, "window")), "w");
}

TEST(Rows, KvRowsThatAreThereButDoNotOpenAreDamagedAndKept) {
    MemDb db;
    ASSERT_TRUE(store_kv_put(db.conn, db.key, "state", as_bytes("settings text")));
    const RowId id = row_id(db.key, "state");
    Bytes sealed;
    {
        auto [s, st] = sql::Stmt::prepare(db.conn, "SELECT v FROM kv");
        ASSERT_EQ(s.step().first, sql::Step::Row);
        sealed = s.column_bytes(0);
    }
    Bytes flipped = sealed;
    // The 13 bytes of text are 53 once sealed, so index 30 lies inside the value.
    flipped[30] ^= 0x04;
    struct Case {
        const char* name;
        std::string set;  // the stored value, as SQL
        // The raw bytes the reader must hand back. Text gives the same bytes as the blob did, and
        // NULL gives a value that is present but empty.
        Bytes damaged;
    };
    // Writes an SQLite blob literal: the byte 0x1f becomes the digits 1 and f between x' and the
    // closing quote.
    auto hex = [](const Bytes& b) {
        std::string out = "x'";
        for (std::uint8_t c : b)
            out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
        return out + "'";
    };
    const std::vector<Case> cases = {
        {"one flipped bit", hex(flipped), flipped},
        {"a blob turned text", "CAST(" + hex(sealed) + " AS TEXT)", sealed},
        {"too short", "x'0102'", Bytes{1, 2}},
        {"null", "NULL", Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No WHERE is needed, as the table holds one row. Each pass overwrites the whole value, so
        // the damage does not add up.
        ASSERT_TRUE(db.conn.exec(("UPDATE kv SET v=" + c.set).c_str()));
        testing::internal::CaptureStderr();
        const KvRead r = store_kv_read(db.conn, db.key, "state");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[store] kv row failed authentication (skipped)\n");
        EXPECT_EQ(r.id, id);
        EXPECT_FALSE(r.value);
        ASSERT_TRUE(r.damaged);
        EXPECT_EQ(*r.damaged, c.damaged);
        EXPECT_FALSE(store_kv_get(db.conn, db.key, "state"));
    }
    // With no row at all both fields stay unset, which is how a caller tells absent from damaged.
    const KvRead absent = store_kv_read(db.conn, db.key, "never");
    EXPECT_FALSE(absent.value || absent.damaged);

    // Kept once per row id and bytes, the newest 64 of them.
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(store_keep_damaged_kv(db.conn, id, Bytes(8, static_cast<std::uint8_t>(i)), i));
    // These bytes equal the last ones from the loop. The call succeeds but must neither add a row
    // nor move found from 69 to 99, as the maximum below shows.
    ASSERT_TRUE(store_keep_damaged_kv(db.conn, id, Bytes(8, 69), 99));
    auto [s, st] =
        sql::Stmt::prepare(db.conn, "SELECT count(*), min(found), max(found) FROM kv_damaged");
    ASSERT_EQ(s.step().first, sql::Step::Row);
    EXPECT_EQ(s.column_int64(0), kKeptDamagedRows);
    // The loop stored found values 0 to 69; with 64 kept, the oldest six are gone and the smallest
    // left is 6.
    EXPECT_EQ(s.column_int64(1), 70 - kKeptDamagedRows);
    EXPECT_EQ(s.column_int64(2), 69);
}

TEST(Rows, LoadRecentsSkipsBadRows) {
    MemDb db;
    db.insert_recent_rec(111111111, R"({"name":"a","id":111111111,"seen":1})");
    // Another peer's record under this peer's row.
    {
        const RowId id = row_id(db.key, peer_row_name(222222222));
        // The seal is right for this row, so it opens; the id inside the JSON is what disagrees,
        // and that too counts as a failed row.
        db.insert_recent(id, seal_row(db.key, row_aad(kTableRecent, id),
                                      as_bytes(R"({"name":"x","id":333333333,"seen":1})")));
    }
    // Members in another order and an unknown member are accepted.
    db.insert_recent_rec(444444444, R"({"seen":7,"name":"b","id":444444444,"extra":[1]})");
    db.insert_recent_rec(555555555, R"({"name":"c","id":555555555})");
    db.insert_recent_rec(666666666, R"({"name":"d","id":666666666,"seen":-1})");
    // An array works as well, its items taken in the order name, id, seen.
    db.insert_recent_rec(777777777, R"(["e",777777777,9])");
    // Not a blob at all: skipped without a line.
    ASSERT_TRUE(db.conn.exec("INSERT INTO recent(peer,v) VALUES('text','text')"));

    testing::internal::CaptureStderr();
    const auto list = store_load_recents(db.conn, db.key);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (RecentRec{"a", 111111111, 1}));
    EXPECT_EQ(list[1], (RecentRec{"b", 444444444, 7}));
    EXPECT_EQ(list[2], (RecentRec{"e", 777777777, 9}));
    std::string three;
    for (int i = 0; i < 3; ++i) three += "[store] recent row failed authentication (skipped)\n";
    // The three lines stand for 222222222, 555555555 and 666666666: a record that opens but does
    // not parse gets the same message.
    EXPECT_EQ(log, three);
}

TEST(RecordsJson, WriteCompactInDeclaredOrder) {
    EXPECT_EQ(identity_to_json({"123456789", "t\"k"}), R"({"id":"123456789","token":"t\"k"})");
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
    // and "e" is one.
    EXPECT_EQ(recent_rec_to_json({"Ay\xc5\x9f"
                                  "e",
                                  123456789, 18446744073709551615ull}),
              "{\"name\":\"Ay\xc5\x9f"
              "e\",\"id\":123456789,\"seen\":18446744073709551615}");
    EXPECT_EQ(
        chat_rec_to_json({"00000000000000ff", true, "hi\n", 1700000000000, "me"}),
        R"({"mid":"00000000000000ff","out":true,"text":"hi\n","ts":1700000000000,"from":"me"})");
    const ChatRec c{"0123456789abcdef", false, "x", 5, "y"};
    auto back = chat_rec_from_json(chat_rec_to_json(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);
}

TEST(RecordsJson, IdentityReader) {
    // Member order, spaces and unknown members do not matter, but a missing or repeated member, a
    // wrong type or trailing text fails the whole parse.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {R"({"id":"1","token":"t"})", true},
        {R"( { "token" : "t" , "id" : "1" , "x" : {} } )", true},
        {R"(["1","t"])", true},
        {R"({"id":"1"})", false},
        {R"({"id":"1","token":"t","id":"2"})", false},
        {R"({"id":"1","token":"t"} x)", false},
        {R"({"id":1,"token":"t"})", false},
        {R"(["1"])", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto r = identity_from_json(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (r) {
            EXPECT_EQ(r->id, "1");
            EXPECT_EQ(r->token, "t");
        }
    }
    auto e = identity_from_json(R"({"id":"1"})");
    EXPECT_NE(e.error().find("struct Identity"), std::string::npos);
}

TEST(RecordsJson, RecentNumbersAreStrict) {
    // The first and last texts are one past the 32-bit and 64-bit limits. 1.0 and 1e3 are refused
    // although their values are whole, and so is -0.
    const char* bad[] = {
        R"({"name":"a","id":4294967296,"seen":1})",
        R"({"name":"a","id":1.0,"seen":1})",
        R"({"name":"a","id":1e3,"seen":1})",
        R"({"name":"a","id":-1,"seen":1})",
        R"({"name":"a","id":-0,"seen":1})",
        R"({"name":"a","id":1,"seen":-0})",
        R"({"name":"a","id":1,"seen":18446744073709551616})",
    };
    for (const char* t : bad) EXPECT_FALSE(recent_rec_from_json(t)) << t;
    EXPECT_FALSE(
        chat_rec_from_json(R"({"mid":"0000000000000001","out":true,"text":"","ts":-0,"from":""})"));
    // Both numbers are the largest their ranges hold, so the limits themselves are still accepted.
    auto ok = recent_rec_from_json(R"({"name":"a","id":4294967295,"seen":18446744073709551615})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id, 4294967295u);
}
