// The records the App keeps in the store across a restart: every field of the settings
// and the window record comes back, and a kv row with one flipped bit on disk is reported
// and kept before anything replaces it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/texts.h"
#include "net/net_client.h"
#include "store/rows.h"
#include "store/window_tracking.h"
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

TEST_F(StoredRecordsTest, EveryStoredFieldComesBackAfterARestart) {
    enable_window_tracking();
    Saved want;
    want.dark = false;
    want.scale = 1.15f;
    want.reduce = true;
    want.nav_open = true;
    want.show_fps = true;
    want.lang = Lang::En;
    want.permanent_access = true;
    want.ask_every_time = false;
    want.only_known = true;
    want.two_factor = true;
    want.direct_first = false;
    want.autostart = true;
    want.tray_min = false;
    want.show_tips = false;
    want.relay_host = "relay.example.org";
    want.quality = 2;
    want.log_level = 0;
    want.update_skip_version = "0.9.1";
    want.update_remind_after = 4102444800;  // 2100: no update check at the restart
    want.msg_notify = false;
    want.msg_sound = false;
    want.sound_choice = 4;
    want.sound_file = "/home/ada/ding.wav";
    want.bar_pin = true;
    want.chat_history = false;
    want.allow_open = false;
    want.want_control = false;
    // Every field is set apart from its default, or the round trip would prove nothing.
    const Saved def;
#define TAVRO_DIFFERS(f) EXPECT_NE(want.f, def.f) << #f;
    TAVRO_SAVED_FIELDS(TAVRO_DIFFERS)
#undef TAVRO_DIFFERS

    // Set as the pages set them, saved by the per-frame save and the exit hook.
    app::App& a = make();
#define TAVRO_SET(f) a.f = want.f;
    TAVRO_SAVED_FIELDS(TAVRO_SET)
#undef TAVRO_SET
    gui.facts.outer = app::RectF{120, 80, 1100, 760};
    gui.facts.inner = app::RectF{0, 0, 1100, 720};
    gui.facts.pixels_per_point = 1.25f;
    gui.facts.native_pixels_per_point = 1.5f;
    frame(1.0);
    gui.facts.maximized = true;
    gui.facts.fullscreen = true;
    frame(1.0);
    app::app_on_exit(a, gui);
    app.reset();
    store.reset();  // the writer ends: everything is on disk

    // A new App on the same file.
    net = std::make_shared<NetPlug>();
    app::App& b = make();
#define TAVRO_BACK(f) EXPECT_EQ(b.f, want.f) << #f;
    TAVRO_SAVED_FIELDS(TAVRO_BACK)
#undef TAVRO_BACK
    EXPECT_EQ(updates->checks, 1) << "only the first run was due a check";
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<cmd::AllowOpen>(cmds[1]));
    EXPECT_FALSE(std::get<cmd::AllowOpen>(cmds[1]).value);

    auto window = win_saved_from_text(*kv_text(*store, kWindowKey));
    ASSERT_TRUE(window);
    const WinGeo normal{Point2{150, 100}, 1.5f, Point2{1100, 720}};
    EXPECT_EQ(*window, (WinSaved{normal, true, true}));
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
