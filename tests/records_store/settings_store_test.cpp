/*
 * Saves settings, window state and recents through the key-value store and checks what comes back.
 * Each test opens a store under the fixture's home(), writes with save_settings or
 * save_window_state, and reads either the stored text or the recents table. Settings travel as one
 * text under kStateKey, while recents go to a table of their own. Window tracking is a switch for
 * the whole process, so a test that turns it on affects what later saves in that process write.
 */
#include <gtest/gtest.h>

#include "home.h"
#include "store/kv.h"
#include "store/settings_save.h"
#include "store/window_tracking.h"

using namespace tavro;
using namespace tavro::test;

namespace {

class SettingsStore : public HomeTest {};

// The two recents lists differ on purpose, so a test can tell which one was stored. The sound path
// mixes non-ASCII letters, a space and quotes, which the text format has to escape and restore.
SettingsSnapshot sample_app() {
    SettingsSnapshot app;
    app.settings.dark = false;
    app.settings.scale = 1.2f;
    app.settings.lang = Lang::En;
    app.settings.relay_host = "relay.example.org";
    app.settings.sound_file = "/tmp/çan \"sesi\".wav";
    app.settings.update_remind_after = 1800000000;
    app.settings.recents = {{"ignored", 1, 2}};  // never written
    app.recents = {{"Ayşe", 123456789, 1700000000, true}, {"Bora", 987654321, 1700000001, false}};
    return app;
}

// These fractions are exact in binary floating point, so comparing with == after a trip through
// text does not hinge on rounding.
const WinGeo kGeo{Point2{-5.0f, 40.5f}, 1.5f, Point2{1024.0f, 700.25f}};
const GuiMemory kMemory{"[Window][Ana]\nPos=0,0\nSize=1280,800\n"};

}  // namespace

TEST_F(SettingsStore, RoundTripThroughTheStoreInANewProcess) {
    const SettingsSnapshot app = sample_app();
    // Writing in a child means the parent can get the values from the disk alone. It also keeps
    // the tracking switch out of this process, where a later test expects it to be off.
    in_child([&] {
        enable_window_tracking();
        KvStorage kv{store_open(home())};
        save_settings(app, kv);
        save_window_state(WinSaved{kGeo, false, true}, kMemory, kv);
        kv_storage_flush(kv);
    });

    KvStorage kv{store_open(home())};
    auto s = read_settings(kv);
    ASSERT_TRUE(s);
    // The settings text carries no recents, so the expected value must have none either.
    Saved want = app.settings;
    want.recents.clear();
    EXPECT_EQ(*s, want);

    auto win_text = kv_storage_get_string(kv, kWindowKey);
    ASSERT_TRUE(win_text);
    auto win = win_saved_from_text(*win_text);
    ASSERT_TRUE(win);
    EXPECT_EQ(*win, (WinSaved{kGeo, false, true}));

    auto mem_text = kv_storage_get_string(kv, kGuiMemoryKey);
    ASSERT_TRUE(mem_text);
    EXPECT_EQ(*gui_memory_from_text(*mem_text), kMemory);

    // The fourth field of the sample entries, true for one and false for the other, has no place
    // in the stored record.
    EXPECT_EQ(stored_recents(*kv.store), (std::vector<RecentRec>{{"Ayşe", 123456789, 1700000000},
                                                                 {"Bora", 987654321, 1700000001}}));
}

TEST_F(SettingsStore, PreviewSavesNothing) {
    KvStorage kv{store_open(home())};
    SettingsSnapshot app = sample_app();
    save_settings(app, kv);
    kv_storage_flush(kv);
    const auto before = kv_storage_get_string(kv, kStateKey);

    // Both stored parts are changed along with the flag: a write would alter the text or empty the
    // table, and either would show below.
    app.preview = true;
    app.settings.dark = true;
    app.recents.clear();
    save_settings(app, kv);
    EXPECT_EQ(kv_storage_get_string(kv, kStateKey), before);
    EXPECT_EQ(stored_recents(*kv.store).size(), 2u);
}

TEST_F(SettingsStore, UnchangedTextIsNotRewrittenButRecentsAlwaysAre) {
    KvStorage kv{store_open(home())};
    SettingsSnapshot app = sample_app();
    save_settings(app, kv);
    kv_storage_flush(kv);
    // Take both out behind the store's back: only a new write can bring them back.
    {
        std::lock_guard lk(kv.store->db->conn_mu);
        ASSERT_TRUE(kv.store->db->conn.exec("DELETE FROM kv; DELETE FROM recent;"));
    }
    save_settings(app, kv);
    // The row stays missing because the text is compared with what was last saved, not with what
    // the table now holds.
    EXPECT_FALSE(kv_storage_get_string(kv, kStateKey));
    EXPECT_EQ(stored_recents(*kv.store).size(), 2u);

    app.recents.clear();  // an empty list still replaces the table
    save_settings(app, kv);
    EXPECT_TRUE(stored_recents(*kv.store).empty());

    app.settings.dark = true;  // a changed text is written again
    save_settings(app, kv);
    ASSERT_TRUE(read_settings(kv));
    EXPECT_TRUE(read_settings(kv)->dark);
}

TEST_F(SettingsStore, UnreadableStoredTextReadsAsAbsent) {
    KvStorage kv{store_open(home())};
    EXPECT_FALSE(read_settings(kv));  // nothing stored
    // In turn: a repeated field, an unknown language, a missing closing parenthesis, and a byte
    // that cannot occur in UTF-8.
    for (const char* bad : {"(dark:false,dark:true)", "(lang:De)", "(dark:false", "\xFF"}) {
        kv_storage_set_string(kv, kStateKey, bad);
        EXPECT_FALSE(read_settings(kv)) << bad;
    }
    // A leading type name is accepted, and fields left out take their defaults.
    kv_storage_set_string(kv, kStateKey, "Saved(dark:false)");
    auto s = read_settings(kv);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->dark);
    EXPECT_EQ(s->relay_host, kDefaultRelayHost);
}

TEST_F(SettingsStore, WindowRecordOnlyWhileTrackedAndCaptured) {
    KvStorage kv{store_open(home())};
    const WinSaved win{kGeo, false, false};
    save_window_state(win, kMemory, kv);  // tracking is off
    EXPECT_FALSE(kv_storage_get_string(kv, kWindowKey));
    // GUI memory does not depend on tracking, so it is stored even when the window record is held
    // back.
    EXPECT_TRUE(kv_storage_get_string(kv, kGuiMemoryKey));

    enable_window_tracking();
    save_window_state(WinSaved{std::nullopt, false, true}, kMemory, kv);  // nothing captured
    EXPECT_FALSE(kv_storage_get_string(kv, kWindowKey));

    save_window_state(win, kMemory, kv);
    auto first = kv_storage_get_string(kv, kWindowKey);
    ASSERT_TRUE(first);
    // Maximized later: the last normal geometry is kept with the flag set.
    save_window_state(WinSaved{kGeo, false, true}, kMemory, kv);
    auto w = win_saved_from_text(*kv_storage_get_string(kv, kWindowKey));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->maximized);
    EXPECT_EQ(w->normal_geometry, kGeo);
}
