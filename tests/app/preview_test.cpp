// Preview mode through the real command-line parser: which options select it, the sample
// data it fills, the "--state=" screens and the demonstration options, the consent
// countdown of its sample request, and a stored settings record that is read but never
// written back.
#include <gtest/gtest.h>

#include "app/texts.h"
#include "startup/launch_parse.h"
#include "store/commands.h"
#include "store/rows.h"
#include "tests/app/fixture.h"

namespace tavro::test {
namespace {

using PreviewTest = AppTest;

// Feeds argument lists through the real parser and builds an App from the result, so parsing and
// start-up are tested together. Tables pair an argument list with the expected state, and each row
// drops its App before the next one is made. The sample data is compared in full once; the screen
// tests then look only at what an option changes on top of it. The last test closes the store and
// opens it again to see what is on disk.
LaunchOptions args(std::vector<std::string> a) {
    return parse_launch_options(a);
}

TEST_F(PreviewTest, OptionsThatSelectTheMode) {
    struct Row {
        std::vector<std::string> args;
        bool preview;
    } rows[] = {
        {{"--demo"}, true},
        {{"--page=chat"}, true},
        {{"--theme=light"}, true},
        {{"--nav=open"}, true},
        {{"--lang=en"}, true},
        {{"--state=hub"}, true},
        {{"--state=anything"}, true},
        {{"--demo-update"}, true},
        {{"--demo-confirm=restart"}, true},
        {{}, false},
        {{"--fps"}, false},
        {{"--bench"}, false},
        {{"--size=800x600"}, false},
        {{"--renderer=soft"}, false},
        {{"--shot=x.png"}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args.empty() ? "(none)" : r.args[0]);
        // A fresh plug for each row, because the started flag of a real-mode row would otherwise
        // carry over into the next.
        net = std::make_shared<NetPlug>();
        // The counter runs on through all the rows, so only its growth during this one is
        // compared.
        const int checks = updates->checks;
        app::App& a = make(args(r.args));
        EXPECT_EQ(a.preview, r.preview);
        EXPECT_EQ(a.net.has_value(), !r.preview);
        EXPECT_EQ(net->started, !r.preview);
        // Preview never checks for a release; the real mode does, but not in a shot run.
        const bool checks_now = !r.preview && r.args != std::vector<std::string>{"--shot=x.png"};
        EXPECT_EQ(updates->checks - checks, checks_now ? 1 : 0);
        // Preview fills in a sample id at once, while the real mode starts without one.
        EXPECT_EQ(!a.own_id.has_value(), !r.preview);
        app.reset();
    }
}

TEST_F(PreviewTest, SampleData) {
    app::App& a = make(args({"--demo"}));
    // The fixture's clock moves only when told to, so this is the same time the sample data was
    // made from and the ages below can be compared exactly.
    const auto now = static_cast<std::uint64_t>(app::unix_now(a));

    EXPECT_EQ(a.own_id, 482719603u);
    ASSERT_EQ(a.otp.size(), 7u);
    // Three digits, a dash and three digits. The digits are not compared with fixed values, only
    // checked to be in range.
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_TRUE(i == 3 ? a.otp[i] == '-' : (a.otp[i] >= '0' && a.otp[i] <= '9')) << a.otp;
    EXPECT_TRUE(a.otp_shown);

    ASSERT_EQ(a.recents.size(), 3u);
    // The ages are 2 hours, 26 hours and 3 days before now, so the list is already in newest-first
    // order and recents_order is simply 0, 1, 2.
    const std::tuple<const char*, std::uint32_t, std::uint64_t, bool> recents[] = {
        {"Ofis PC", 918203441, now - 7200, true},
        {"Anne Dizüstü", 304552118, now - 93600, false},
        {"Destek 01", 771006239, now - 259200, false},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& [name, id, seen, online] = recents[i];
        EXPECT_EQ(a.recents[i].name, name);
        EXPECT_EQ(a.recents[i].id, id);
        EXPECT_EQ(a.recents[i].seen, seen);
        EXPECT_EQ(a.recents[i].online, online);
    }
    EXPECT_EQ(a.recents_order, (std::vector<std::size_t>{0, 1, 2}));  // newest first

    ASSERT_EQ(a.sessions.size(), 4u);
    struct S {
        const char* name;
        std::uint8_t state;
        std::optional<std::uint32_t> latency;
        std::uint32_t id;
        bool control;
        std::uint8_t attempt;
    } sessions[] = {
        {"Ofis PC", 0, 24, 918203441, true, 0},
        {"Anne Dizüstü", 1, 61, 304552118, false, 0},
        {"Destek 01", 2, std::nullopt, 771006239, true, 2},
        {"Sunucu-02", 3, std::nullopt, 655410927, true, 0},
    };
    // The four entries cover states 0 to 3. Only the first two have a latency, and only the third
    // has used up attempts, 2 of 5.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(sessions[i].name);
        const app::SessionEntry& e = a.sessions[i];
        EXPECT_EQ(e.peer_name, sessions[i].name);
        EXPECT_EQ(e.state, sessions[i].state);
        EXPECT_EQ(e.latency_ms, sessions[i].latency);
        EXPECT_EQ(e.peer_id, sessions[i].id);
        EXPECT_EQ(e.control, sessions[i].control);
        EXPECT_EQ(e.attempt, sessions[i].attempt);
        EXPECT_EQ(e.max_attempts, 5);
    }
    ASSERT_EQ(a.allowed_ids.size(), 2u);
    EXPECT_EQ(a.allowed_ids[1].name, "Anne Dizüstü");
    EXPECT_EQ(a.allowed_ids[1].id, 304552118u);
    EXPECT_EQ(a.selected_session, 0u);
    ASSERT_TRUE(a.preview_request);
    EXPECT_EQ(a.preview_request->peer_name, "Talvik R.");
    EXPECT_EQ(a.preview_request->peer_id, 560114392u);

    ASSERT_EQ(a.local_files.size(), 6u);
    EXPECT_EQ(a.local_files[0].name, "Faturalar");
    // A missing size is what marks a folder; an empty file would have a size of zero.
    EXPECT_FALSE(a.local_files[0].size);  // a folder
    EXPECT_EQ(a.local_files[3].name, "Fotoğraflar");
    EXPECT_EQ(a.local_files[5].size, 39845888u);
    EXPECT_EQ(a.local_files[5].date, "05.10.2026");
    ASSERT_EQ(a.remote_files.size(), 5u);
    EXPECT_EQ(a.remote_files[3].name, "yedek.bak");
    // This size is above 2147483647, the largest signed 32-bit number, so it also shows that sizes
    // are not cut to that range.
    EXPECT_EQ(a.remote_files[3].size, 2254857830u);
    EXPECT_TRUE(a.local_files_path.starts_with("/home/"));
    EXPECT_FALSE(a.remote_files_path.empty());
    EXPECT_EQ(a.selected_local_file, 1u);
    EXPECT_FALSE(a.selected_remote_file);

    ASSERT_EQ(a.transfers.size(), 4u);
    // get_if gives null for any other state, so the assertion checks the kind of state before its
    // progress is read.
    auto* carrying = std::get_if<app::transfer::Carrying>(&a.transfers[0].state);
    ASSERT_TRUE(carrying);
    EXPECT_FLOAT_EQ(carrying->progress, 0.64f);
    EXPECT_TRUE(std::holds_alternative<app::transfer::Queued>(a.transfers[1].state));
    EXPECT_EQ(a.transfers[1].size, 851443712u);
    EXPECT_TRUE(std::holds_alternative<app::transfer::Delivered>(a.transfers[2].state));
    auto* failed = std::get_if<app::transfer::Failed>(&a.transfers[3].state);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->reason, "no_space");

    ASSERT_EQ(a.chat_lines.size(), 6u);
    const char* clocks[] = {"14:03", "14:03", "14:04", "14:04", "14:05", "14:05"};
    for (std::size_t i = 0; i < 6; ++i) {
        // The lines alternate, starting with a received one: odd indexes are the outgoing ones.
        EXPECT_EQ(a.chat_lines[i].out, i % 2 == 1);
        EXPECT_EQ(a.chat_lines[i].clock, clocks[i]);
        // The sample lines bring their clock as ready text and leave the timestamp at 0.
        EXPECT_EQ(a.chat_lines[i].ts, 0);
        EXPECT_EQ(a.chat_lines[i].status, 0);
    }
    EXPECT_EQ(a.chat_lines[2].text, "“Yazıcı çevrimdışı” diyor ama kablosu takılı.");
    EXPECT_TRUE(a.typing);

    // Without further options no dialog or offer is open. The sample request is held in
    // preview_request and is not yet pending.
    EXPECT_EQ(a.page, Page::Home);
    EXPECT_FALSE(a.incoming);
    EXPECT_FALSE(a.outgoing);
    EXPECT_FALSE(a.confirm);
    EXPECT_FALSE(a.update_offer);
}

TEST_F(PreviewTest, SeenTimesOfAClockBefore1970StayAtZero) {
    // The wall clock stands 10 s before 1970, so taking 7200 s or more from it gives a negative
    // time. Stored unsigned, that would wrap to a huge value, so it must be held at 0.
    ManualClock early(MonoTime{} + std::chrono::hours(1), WallTime{} - std::chrono::seconds(10));
    app::AppServices s = services();
    s.clock = &early;
    // Calls app_new directly, as the App needs a copy of the services with this clock in place of
    // the fixture's.
    app = app::app_new(gui, open_store(), args({"--demo"}), s);
    for (const auto& r : app->recents) EXPECT_EQ(r.seen, 0u) << r.name;
}

TEST_F(PreviewTest, StatesAndDemonstrationOptions) {
    const Texts& en = texts_for(Lang::En);
    // A null or empty field means that the item must be absent, so every row also checks that its
    // option opens nothing else. Where a known "--state=" meets "--page=", the state decides the
    // page. The last row has no "--lang=", so its dialog is expected in Turkish.
    struct Row {
        std::vector<std::string> args;
        Page page;
        std::optional<std::size_t> selected;
        const char* incoming;  // peer name, or none
        const char* outgoing;
        const char* offer;                 // version on offer, or none
        std::vector<std::string> confirm;  // title, then lines; empty: none
    } rows[] = {
        {{"--state=connecting"}, Page::Home, 0, nullptr, "Ofis PC", nullptr, {}},
        {{"--state=consent"}, Page::Sessions, 0, "Nermo Kestu", nullptr, nullptr, {}},
        {{"--state=hub"}, Page::Sessions, std::nullopt, nullptr, nullptr, nullptr, {}},
        {{"--state=lost"}, Page::Sessions, 2, nullptr, nullptr, nullptr, {}},
        // Compared as a whole and case-sensitive: anything else changes nothing.
        {{"--state=Hub"}, Page::Home, 0, nullptr, nullptr, nullptr, {}},
        {{"--state="}, Page::Home, 0, nullptr, nullptr, nullptr, {}},
        {{"--state=hubs", "--page=settings"}, Page::Settings, 0, nullptr, nullptr, nullptr, {}},
        {{"--page=chat", "--state=hub"},
         Page::Sessions,
         std::nullopt,
         nullptr,
         nullptr,
         nullptr,
         {}},
        {{"--demo-update"}, Page::Home, 0, nullptr, nullptr, "9.9.9", {}},
        {{"--demo-confirm=restart", "--lang=en"},
         Page::Home,
         0,
         nullptr,
         nullptr,
         nullptr,
         {std::string(en[tx::kRestartTheServiceQuestion]),
          std::string(en[tx::kServiceWillRestart])}},
        {{"--demo-confirm=disconnect", "--lang=en"},
         Page::Home,
         0,
         nullptr,
         nullptr,
         nullptr,
         {std::string(en[tx::kPullTheArmBackQuestion]),
          "Ofis PC " + std::string(en[tx::kSessionWillClose])}},
        {{"--demo-confirm=failed", "--lang=en"},
         Page::Home,
         0,
         nullptr,
         nullptr,
         nullptr,
         {std::string(en[tx::kArmDidntReach]), "918 203 441", std::string(en[tx::kErrNoAnswer])}},
        {{"--demo-confirm=Failed"}, Page::Home, 0, nullptr, nullptr, nullptr, {}},
        {{"--demo-update", "--demo-confirm=restart", "--state=hub"},
         Page::Sessions,
         std::nullopt,
         nullptr,
         nullptr,
         "9.9.9",
         {std::string(texts_for(Lang::Tr)[tx::kRestartTheServiceQuestion]),
          std::string(texts_for(Lang::Tr)[tx::kServiceWillRestart])}},
    };
    for (const Row& r : rows) {
        std::string label;
        for (const auto& s : r.args) label += s + " ";
        SCOPED_TRACE(label);
        app::App& a = make(args(r.args));
        EXPECT_TRUE(a.preview);
        EXPECT_EQ(a.page, r.page);
        // "hub" leaves no session selected, while "lost" picks index 2, the sample session that is
        // in state 2.
        EXPECT_EQ(a.selected_session, r.selected);
        EXPECT_EQ(a.sessions.size(), 4u);  // the sample data is there in every state

        EXPECT_EQ(a.incoming.has_value(), r.incoming != nullptr);
        if (a.incoming && r.incoming) {
            EXPECT_EQ(a.incoming->peer_name, r.incoming);
            EXPECT_FALSE(a.incoming->note);
            EXPECT_EQ(a.incoming->peer_id, 771006239u);
            // -1.0 means not shown yet: no frame has run, so the 30 s have not started. The
            // outgoing entry uses the same mark for its start time.
            EXPECT_EQ(a.incoming->first_shown, -1.0);
            EXPECT_EQ(a.incoming->timeout, 30.0);
            EXPECT_EQ(a.incoming->sid, 0u);
            EXPECT_EQ(a.incoming->view_only, 1);
            EXPECT_EQ(a.incoming->peer_view_only, 0);
            EXPECT_EQ(a.incoming->allow_files, 0);
        }
        EXPECT_EQ(a.outgoing.has_value(), r.outgoing != nullptr);
        if (a.outgoing && r.outgoing) {
            EXPECT_EQ(a.outgoing->peer_name, r.outgoing);
            EXPECT_EQ(a.outgoing->peer_id, 918203441u);
            EXPECT_FALSE(a.outgoing->sas);
            EXPECT_FALSE(a.outgoing->sid);
            EXPECT_EQ(a.outgoing->started, -1.0);
            EXPECT_EQ(a.outgoing->stage, 255);
        }
        EXPECT_EQ(a.update_offer.has_value(), r.offer != nullptr);
        if (a.update_offer && r.offer) {
            // Builds the whole release and compares it in one go, so a field filled in
            // unexpectedly fails as well as a wrong version.
            app::ReleaseInfo want;
            want.available = true;
            want.version = r.offer;
            want.file = "/download/Tavro.exe";
            EXPECT_EQ(*a.update_offer, want);
        }
        EXPECT_EQ(a.confirm.has_value(), !r.confirm.empty());
        if (a.confirm && !r.confirm.empty()) {
            // The first string of the row is the title and the rest are the lines, in order.
            EXPECT_EQ(a.confirm->title, r.confirm[0]);
            EXPECT_EQ(a.confirm->lines,
                      std::vector<std::string>(r.confirm.begin() + 1, r.confirm.end()));
        }
        // None of the options, not even the screen that shows a connection being made, may start
        // the network.
        EXPECT_FALSE(net->started);
        app.reset();
    }
}

TEST_F(PreviewTest, SampleRequestCountsDownFromThirtySeconds) {
    app::App& a = make(args({"--state=consent"}));
    // The first frame notes when the request was first seen, and the countdown runs from there
    // because no dialog draws it in this test.
    frame();
    ASSERT_FALSE(gui.repaint_after.empty());  // the deadline wakes the window
    EXPECT_NEAR(gui.repaint_after.back(), 30.0 + 0.005, 0.05);
    frame(29.0);
    EXPECT_TRUE(a.incoming);
    // 29 s and 1 s make exactly 30, and the request goes at that point, not after it.
    frame(1.0);
    EXPECT_FALSE(a.incoming);
    ASSERT_EQ(a.toasts.size(), 1u);
    EXPECT_EQ(a.toasts[0].text, texts_for(Lang::Tr)[tx::kRequestRejected]);
    EXPECT_TRUE(sent().empty());  // no link: nothing goes anywhere
}

TEST_F(PreviewTest, StoredSettingsAreReadButNeverWrittenBack) {
    Saved stored;
    stored.dark = false;
    stored.lang = Lang::En;
    stored.scale = 1.2f;
    stored.update_skip_version = "0.7.0";
    // The text is kept so that the record can be compared with it as a whole at the end.
    const auto text = saved_to_text(stored);
    ASSERT_TRUE(text);
    {
        // A store of its own, gone at the end of the block, so the App below starts from what was
        // written. The flush makes sure that the queued recents are in the database by then.
        auto s = open_store();
        kv_cache_set(*s, kStateKey, *text);
        store_send(*s, store_cmd::ReplaceRecents{{{"Ev", 123456789, 5}}});
        store_flush(*s);
    }

    // "--theme=dark" overrides the stored theme for the run only.
    app::App& a = make(args({"--theme=dark"}));
    ASSERT_TRUE(a.preview);
    EXPECT_TRUE(a.dark);
    // Language, scale and skipped version have no option here, so they show that the stored record
    // was read.
    EXPECT_EQ(a.lang, Lang::En);
    EXPECT_FLOAT_EQ(a.scale, 1.2f);
    EXPECT_EQ(a.update_skip_version, "0.7.0");
    EXPECT_EQ(a.recents.size(), 3u);  // the sample list, not the stored one

    // The pages change settings and lists; frames, the GUI host's periodic save and the
    // exit hook follow.
    a.scale = 0.9f;
    a.sound_choice = 2;
    a.recents.pop_back();
    // Turns window saving on by hand, so a missing window record cannot be put down to that
    // setting being off.
    a.window_persistence = true;
    // Every frame is longer than the one-second save interval, so each would bring a save tick.
    for (int i = 0; i < 5; ++i) frame(1.1);
    app::app_periodic_save(a, gui);
    app::app_on_exit(a, gui);
    // The App goes before the store it works on. Both are released so that the reopened store
    // shows what is on disk and not values cached in memory.
    app.reset();
    store.reset();

    auto reopened = open_store();
    // The whole text must match, which also shows that the dark theme of this run did not replace
    // the stored light one.
    EXPECT_EQ(kv_text(*reopened, kStateKey), *text);
    EXPECT_FALSE(kv_text(*reopened, kWindowKey));
    EXPECT_FALSE(kv_text(*reopened, kGuiMemoryKey));
    std::vector<RecentRec> recents;
    {
        // Recents are kept as rows and not in the settings text, so they are loaded from the
        // connection, under its lock and with the store's key.
        std::lock_guard lk(reopened->db->conn_mu);
        recents = store_load_recents(reopened->db->conn, reopened->db->key);
    }
    // One row, "Ev", proves that neither the three sample entries nor the shortened list replaced
    // the stored one.
    ASSERT_EQ(recents.size(), 1u);
    EXPECT_EQ(recents[0].name, "Ev");
    EXPECT_EQ(recents[0].id, 123456789u);
}

}  // namespace
}  // namespace tavro::test
