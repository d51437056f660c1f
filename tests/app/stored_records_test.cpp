// The records the App keeps in the store across a restart: a kv row with one flipped bit
// on disk is reported and kept before anything replaces it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/texts.h"
#include "net/net_client.h"
#include "store/rows.h"
#include "tests/app/fixture.h"

namespace tavro::test {
namespace {

using StoredRecordsTest = AppTest;

std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sealed value of kv row `name` as stored.
Bytes stored_value(Store& s, std::string_view name) {
    store_flush(s);
    std::lock_guard lk(s.db->conn_mu);
    auto [stmt, st] = sql::Stmt::prepare(s.db->conn, "SELECT v FROM kv WHERE k=?1");
    EXPECT_TRUE(st);
    EXPECT_TRUE(stmt.bind_blob(1, row_id(s.db->key, name)));
    EXPECT_EQ(stmt.step().first, sql::Step::Row);
    return stmt.column_bytes(0);
}

// Flips one bit inside the ciphertext of `value` where it lies in the closed file: the
// kind of damage a disk or a stray write leaves. The damaged bytes are returned.
Bytes flip_one_bit_on_disk(const fs::path& db, Bytes value) {
    std::string file = file_bytes(db);
    const std::string needle(value.begin(), value.end());
    const std::size_t at = file.find(needle);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(file.find(needle, at + 1), std::string::npos) << "the value lies once in the file";
    const std::size_t bit_at = 24 + (value.size() - 40) / 2;  // past the nonce
    file[at + bit_at] = static_cast<char>(file[at + bit_at] ^ 0x10);
    value[bit_at] ^= 0x10;
    std::ofstream(db, std::ios::binary | std::ios::trunc) << file;
    return value;
}

// The rows of kv_damaged: (row id, bytes), oldest first; none when the table is missing.
std::vector<std::pair<Bytes, Bytes>> kept_rows(Store& s) {
    store_flush(s);
    std::vector<std::pair<Bytes, Bytes>> out;
    std::lock_guard lk(s.db->conn_mu);
    auto [stmt, st] = sql::Stmt::prepare(s.db->conn, "SELECT k, v FROM kv_damaged ORDER BY id");
    if (!st) return out;
    while (stmt.step().first == sql::Step::Row)
        out.emplace_back(stmt.column_bytes(0), stmt.column_bytes(1));
    return out;
}

Bytes id_bytes(Store& s, std::string_view name) {
    const RowId id = row_id(s.db->key, name);
    return Bytes(id.begin(), id.end());
}

TEST_F(StoredRecordsTest, ARowWithOneFlippedBitIsReportedAndItsBytesKept) {
    // A first run stores the settings and the relay identity.
    app::App& a = make();
    a.dark = false;
    a.lang = Lang::En;
    frame(1.0);
    ASSERT_FALSE(save_identity(Identity{"555666777", "token-1"}, home()));
    const Bytes settings = stored_value(*store, kStateKey);
    const Bytes identity = stored_value(*store, kIdentityKey);
    app.reset();
    store.reset();
    const Bytes bad_settings = flip_one_bit_on_disk(home() / "tavro.db", settings);
    const Bytes bad_identity = flip_one_bit_on_disk(home() / "tavro.db", identity);

    // The next run: both rows are unreadable. The user hears of each, once, in the
    // language of the settings that came back (the default: Turkish).
    ::testing::internal::CaptureStderr();
    net = std::make_shared<NetPlug>();
    app::App& b = make();
    EXPECT_TRUE(b.dark);
    EXPECT_EQ(b.lang, Lang::Tr);
    EXPECT_FALSE(load_identity(home()));  // as the network thread finds it
    frame();
    EXPECT_FALSE(load_identity(home()));  // again at a reconnect: no second notice
    frame();
    const std::string log = ::testing::internal::GetCapturedStderr();
    const auto& tr = texts_for(Lang::Tr);
    ASSERT_EQ(b.toasts.size(), 2u);
    EXPECT_EQ(b.toasts[0].text, tr[tx::kSettingsDamaged]);
    EXPECT_EQ(b.toasts[1].text, tr[tx::kIdDamaged]);
    EXPECT_EQ(b.toasts[0].kind, app::ToastKind::Warning);
    EXPECT_NE(log.find("[store] kv row failed authentication (skipped)\n"), std::string::npos);

    // The damaged bytes are kept before the save and the new identity replace the rows.
    const std::vector<std::pair<Bytes, Bytes>> want = {
        {id_bytes(*store, kStateKey), bad_settings},
        {id_bytes(*store, kIdentityKey), bad_identity}};
    EXPECT_EQ(kept_rows(*store), want);
    frame(1.0);
    ASSERT_FALSE(save_identity(Identity{"111222333", "token-2"}, home()));
    EXPECT_NE(stored_value(*store, kStateKey), bad_settings);
    EXPECT_EQ(load_identity(home()), (Identity{"111222333", "token-2"}));
    EXPECT_EQ(kept_rows(*store), want);
    app.reset();
    store.reset();

    // A run after that reads both rows again: nothing to report, nothing kept twice.
    net = std::make_shared<NetPlug>();
    app::App& c = make();
    frame();
    EXPECT_TRUE(c.toasts.empty());
    EXPECT_EQ(kept_rows(*store), want);
    // They are on disk as the damaged row held them.
    const std::string file = file_bytes(home() / "tavro.db");
    EXPECT_NE(file.find(std::string(bad_settings.begin(), bad_settings.end())), std::string::npos);
}

}  // namespace
}  // namespace tavro::test
