// The update flow of the application core through the real per-frame logic: checks made
// by hand and their toasts, and failed downloads with their browser link, against a
// loopback HTTPS server with a test CA; and the exit path that runs before a new version
// starts (network stopped, the last second's settings, chat and window record stored).
#include <gtest/gtest.h>

#include <thread>

#include "app/texts.h"
#include "core/exit_work.h"
#include "platform/https.h"
#include "startup/launch_parse.h"
#include "store/window_tracking.h"
#include "tests/app/fixture.h"
#include "tests/update/https_server.h"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;
using tavro::testing::HttpsServer;
using tavro::testing::sha256_hex;

// Runs https_global_init once, before the first test of the program, and so before a test starts a
// server or a background check.
class CurlInit : public ::testing::Environment {
  public:
    void SetUp() override { https_global_init(); }
};
// Registered while globals are initialised, which is before the tests are run. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const kCurlInit = ::testing::AddGlobalTestEnvironment(new CurlInit);

// Builds the JSON served as release.json. The arguments are pasted in unescaped, so they must not
// contain quotes or backslashes. release_doc("0.6.0") gives version "0.6.0", an empty sha256 and
// the file "/download/tavro-0.6.0".
std::string release_doc(const std::string& version, const std::string& sha256 = "",
                        bool available = true) {
    return std::string(R"({"available":)") + (available ? "true" : "false") + R"(,"version":")" +
           version + R"(","size":"2 MB","sha256":")" + sha256 + R"(","file":"/download/tavro-)" +
           version + R"(","released":"2026-12-01"})";
}

// The App over the real update engine, pointed at a loopback server.
class UpdateFlow : public AppTest {
  public:
    // The environment is set here because the App must find the loopback host and the private
    // temporary directory when a test creates it.
    void SetUp() override {
        AppTest::SetUp();
        server = HttpsServer::start();
        // A fatal failure in SetUp skips the test body, and the next line needs the server.
        ASSERT_TRUE(server);
        ::setenv("TAVRO_WEB_HOST", server->host().c_str(), 1);
        fs::create_directories(tmp());
        // Copied into a string at once: the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* t = std::getenv("TMPDIR")) old_tmpdir = t;
        ::setenv("TMPDIR", tmp().c_str(), 1);
    }
    // The variables belong to the whole process and would leak into later tests. They are put back
    // only after the base class has torn down.
    void TearDown() override {
        AppTest::TearDown();
        ::unsetenv("TAVRO_WEB_HOST");
        // An unset TMPDIR is unset again rather than set to an empty string, which is a different
        // state.
        if (old_tmpdir)
            ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    fs::path tmp() const { return tree.path() / "tmp"; }

    // Creates the App with the real engine in place of the fixture's updater. The fixture owns the
    // App, so the reference holds until `app` is reset or replaced.
    app::App& make_real() {
        app::AppServices s = services();
        s.updater = nullptr;  // the program's own
        app = app::app_new(gui, open_store(), {}, s);
        return *app;
    }
    // Frames until `done` holds, with real time passing for the background thread.
    template <class F>
    bool frames_until(F done) {
        // Gives up after 1500 rounds of 10 ms, at least 15 seconds. The frame comes before the
        // test of `done`, so at least one frame runs even if the condition already holds.
        for (int i = 0; i < 1500; ++i) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::unique_ptr<HttpsServer> server;
    std::optional<std::string> old_tmpdir;
};

// Drives one App through the outcomes of a check. `update_check_rx` is set while a check runs and
// becomes empty in the frame that takes its result, so the test waits on that.
TEST_F(UpdateFlow, ChecksByHandAndTheirToasts) {
    const Texts& tr = texts_for(Lang::Tr);
    // Must be in place before the App is made, because making it begins a check.
    server->put("/download/release.json", release_doc("0.5.0"));
    app::App& a = make_real();
    // The check at start says nothing, whatever it finds.
    ASSERT_TRUE(a.update_check_rx);
    ASSERT_TRUE(frames_until([&] { return !a.update_check_rx; }));
    EXPECT_TRUE(a.toasts.empty());
    EXPECT_FALSE(a.update_offer);

    // One answer of the server and what the user should see. A null `offer` means none is
    // expected, and `kind` counts only when `toast` is not 0.
    struct Row {
        const char* name;
        std::optional<std::string> body;  // none: 404
        std::string skip;
        const char* offer;
        std::size_t toast;  // 0: none
        app::ToastKind kind;
    } rows[] = {
        {"newer", release_doc("0.6.0"), "", "0.6.0", 0, {}},
        {"newer by number, not text", release_doc("0.10.0"), "", "0.10.0", 0, {}},
        {"the same", release_doc("0.5.0"), "", nullptr, 222, app::ToastKind::Info},
        {"skipped", release_doc("0.6.0"), "0.6.0", nullptr, 222, app::ToastKind::Info},
        {"a newer one than the skipped", release_doc("0.6.1"), "0.6.0", "0.6.1", 0, {}},
        {"not available", release_doc("0.6.0", "", false), "", nullptr, 223,
         app::ToastKind::Warning},
        {"404 page", std::nullopt, "", nullptr, 223, app::ToastKind::Warning},
        {"not a release", std::string("[1,2,3]"), "", nullptr, 223, app::ToastKind::Warning},
    };
    // Versions compare part by part as numbers: 0.10.0 is newer than 0.5.0 because 10 > 5, though
    // as text it would sort before it. A skipped version hides only itself: with 0.6.0 skipped,
    // 0.6.1 is still offered.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Without this the 404 row would be served the document of the row before it. That one
        // ends in the same toast, so the mistake would go unnoticed.
        fs::remove(server->root() / "download" / "release.json");
        if (r.body) server->put("/download/release.json", *r.body);
        a.update_skip_version = r.skip;
        // The rows share one App, so what the previous row left must go before the next check.
        a.update_offer.reset();
        a.toasts.clear();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(app::start_manual_update_check(a));
        EXPECT_FALSE(app::start_manual_update_check(a));  // one check at a time
        ASSERT_TRUE(frames_until([&] { return !a.update_check_rx; }));
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(a.update_check_manual);
        // Non-fatal, so the next condition tests both sides again before it reads the version.
        EXPECT_EQ(a.update_offer.has_value(), r.offer != nullptr);
        if (a.update_offer && r.offer) {
            EXPECT_EQ(a.update_offer->version, r.offer);
        }
        if (r.toast) {
            ASSERT_EQ(a.toasts.size(), 1u);
            EXPECT_EQ(a.toasts[0].text, tr[r.toast]);
            EXPECT_EQ(a.toasts[0].kind, r.kind);
            EXPECT_FALSE(a.toasts[0].action);
        } else {
            // A version worth offering is announced by the offer alone.
            EXPECT_TRUE(a.toasts.empty());
        }
    }
}

TEST_F(UpdateFlow, NoCheckInPreview) {
    // A newer release is available, so the missing check below cannot be explained by having
    // nothing to find.
    server->put("/download/release.json", release_doc("0.6.0"));
    LaunchOptions demo;
    demo.demo = true;
    app = app::app_new(gui, open_store(), demo, [&] {
        app::AppServices s = services();
        s.updater = nullptr;
        return s;
    }());
    EXPECT_FALSE(app->update_check_rx);
    EXPECT_FALSE(app::start_manual_update_check(*app));
    // The refused call must not leave a receiver behind either.
    EXPECT_FALSE(app->update_check_rx);
}

// "Download & Install" on the demonstration's offer: the card, then the verification
// failure, and not one request reaches the web host.
TEST_F(UpdateFlow, PreviewActsOutTheDownloadWithoutARequest) {
    server->put("/download/Tavro.exe", "a program");
    app =
        app::app_new(gui, open_store(), parse_launch_options({"--demo-update", "--lang=en"}), [&] {
            app::AppServices s = services();
            s.updater = nullptr;  // the program's own
            return s;
        }());
    app::App& a = *app;
    ASSERT_TRUE(a.update_offer);
    // Copied before the reset, which destroys the original inside the optional.
    app::ReleaseInfo offer = *a.update_offer;
    a.update_offer.reset();
    app::start_update_install(a, offer);
    EXPECT_TRUE(a.update_downloading);
    ASSERT_TRUE(frames_until([&] { return !a.update_download_rx; }));
    EXPECT_FALSE(a.update_downloading);
    ASSERT_EQ(a.toasts.size(), 1u);
    const Texts& en = texts_for(Lang::En);
    EXPECT_EQ(a.toasts[0].text,
              std::string(en[tx::kAutoUpdateFailed]) + " SHA-256 uyuşmuyor, indirme bozuk");
    EXPECT_EQ(server->last_user_agent(), "");            // the server never saw a request
    for (const auto& e : fs::directory_iterator(tmp()))  // and nothing was written
        EXPECT_FALSE(e.path().filename().string().starts_with("tavro-update-")) << e.path();
}

// Each row makes the download fail in its own way. The result must be the same each time: a
// warning with a browser button, a fresh link and no file left behind.
TEST_F(UpdateFlow, FailedDownloadsOfferTheBrowserLink) {
    const Texts& en = texts_for(Lang::En);
    const std::string body(50000, 'n');
    server->put("/download/tavro-0.6.0", body);
    server->put("/download/tavro-0.6.1", body);
    // Goes with 0.6.1 only. 0.6.0 has the same body and no such file, so its rows fail on the
    // digest and not while reading.
    server->put("/download/tavro-0.6.1.cut", "20000");
    server->put("/download/release.json", release_doc("0.5.0"));
    // A missing digest is refused like a wrong one. Version 0.7.0 is not on the server: the digest
    // given is that of `body`, so the 404 reply fails the comparison.
    struct Row {
        const char* name;
        std::string version, sha256, failure;
    } rows[] = {
        {"another digest", "0.6.0", sha256_hex("abc"), "SHA-256 uyuşmuyor, indirme bozuk"},
        {"no digest", "0.6.0", "", "SHA-256 uyuşmuyor, indirme bozuk"},
        {"404 page", "0.7.0", sha256_hex(body), "SHA-256 uyuşmuyor, indirme bozuk"},
        {"cut in the middle", "0.6.1", sha256_hex(body), "WinHttpReadData başarısız"},
    };
    app::App& a = make_real();
    ASSERT_TRUE(frames_until([&] { return !a.update_check_rx; }));  // the check at start
    a.lang = Lang::En;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        a.toasts.clear();
        // A leftover from an earlier failure. Starting a download must clear it, and the failure
        // must then set a link for this release.
        a.update_link = "https://old.example/link";
        app::ReleaseInfo rel{true, r.version, "", r.sha256, "/download/tavro-" + r.version, ""};
        app::start_update_install(a, rel);
        EXPECT_TRUE(a.update_downloading);
        EXPECT_FALSE(a.update_link);
        EXPECT_EQ(a.update_download, rel);
        ASSERT_TRUE(frames_until([&] { return !a.update_download_rx; }));
        EXPECT_FALSE(a.update_downloading);
        // The link is the web host followed by the release's own path, so it ends in
        // "/download/tavro-0.7.0" for the 404 row.
        EXPECT_EQ(a.update_link, "https://" + server->host() + rel.file);
        ASSERT_EQ(a.toasts.size(), 1u);
        EXPECT_EQ(a.toasts[0].text, std::string(en[tx::kAutoUpdateFailed]) + " " + r.failure);
        EXPECT_EQ(a.toasts[0].kind, app::ToastKind::Warning);
        EXPECT_EQ(a.toasts[0].action, std::string(en[tx::kOpenInBrowser]));
        for (const auto& e : fs::directory_iterator(tmp()))  // nothing of the download is left
            EXPECT_FALSE(e.path().filename().string().starts_with("tavro-update-")) << e.path();
    }
}

// Takes the install's exit path and reports it, then says the install could not go on.
class ExitPathSpy final : public app::Updater {
  public:
    std::optional<Receiver<app::UpdateCheckResult>> start_check(std::function<void()>) override {
        return std::nullopt;
    }
    std::optional<Receiver<app::UpdateMsg>> start_download(const app::ReleaseInfo& r,
                                                           std::function<void()>) override {
        started.push_back(r.version);
        // The sending end stays with the spy, so the download is finished when the test sends the
        // message and not before.
        auto [tx, rx] = make_channel<app::UpdateMsg>();
        sender = std::move(tx);
        return std::move(rx);
    }
    // Runs the exit path inside the call and then returns a reason, which the App treats as a
    // failed install. The test can therefore go on and inspect what was stored.
    std::string apply(const std::string& path, const std::function<void()>& exit_path) override {
        applied = path;
        exit_path();
        return "test: stopped after the exit path";
    }
    std::vector<std::string> started;
    std::optional<Sender<app::UpdateMsg>> sender;
    std::string applied;
};

TEST_F(UpdateFlow, ExitPathStoresWhatTheLastSecondChanged) {
    auto spy = std::make_shared<ExitPathSpy>();
    app::AppServices s = services();
    s.updater = spy;
    app = app::app_new(gui, open_store(), {}, s);
    app::App& a = *app;
    enable_window_tracking();  // as start-up does in a normal run
    a.window_persistence = true;
    open_view_session(a, gui, *net, 7, 918203441);
    // Saves the old values. The frame after the changes lasts only 0.1 s, so what is stored then
    // comes from the exit path and not from the periodic save.
    frame(1.0);  // a settings save tick
    (void)sent();

    app::start_update_install(a, app::ReleaseInfo{true, "0.6.0", "", "", "/download/x", ""});
    ASSERT_EQ(spy->started, std::vector<std::string>{"0.6.0"});
    bool run_exit_work_done = false;  // start-up's exit work, as a run registers it
    // Captures a local by reference, so the work must run before the test ends. It does so inside
    // the frame(0.1) below.
    add_exit_work([&] { run_exit_work_done = true; });
    // Within the same second: a setting, a chat line, the window moved.
    a.dark = !a.dark;
    app::store_chat_message(a, 7, true, "son satır");
    gui.facts.outer = app::RectF{321, 123, 1280, 800};
    // Only queued here. The next frame receives it, calls apply and, through it, the whole exit
    // path.
    spy->sender->send(app::UpdateMsg{app::UpdateMsg::Downloaded{"/tmp/Tavro-update-0.6.0"}});
    frame(0.1);

    EXPECT_EQ(spy->applied, "/tmp/Tavro-update-0.6.0");
    EXPECT_TRUE(run_exit_work_done);
    EXPECT_FALSE(a.update_downloading);
    EXPECT_FALSE(a.net->handle);  // the network thread was stopped
    bool shutdown = false;
    // Shutdown may stand anywhere among the commands sent, so the results are combined over all of
    // them.
    for (const NetCmd& c : sent()) shutdown |= std::holds_alternative<cmd::Shutdown>(c);
    EXPECT_TRUE(shutdown);
    auto saved = saved_from_text(kv_text(*store, kStateKey).value_or(""));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->dark, a.dark);
    const auto window = kv_text(*store, kWindowKey);
    ASSERT_TRUE(window);
    // 321 is the left edge set just before the exit; finding it shows that the moved position was
    // stored and not the earlier one.
    EXPECT_NE(window->find("321"), std::string::npos) << *window;
    // The line was stored under session 7 but is read back by the peer's number, the one the
    // session was opened with.
    const auto history = app::load_chat_history(a, 918203441);
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().text, "son satır");
    // Returning means the install did not happen: a lasting toast says why.
    ASSERT_FALSE(a.toasts.empty());
    EXPECT_EQ(a.toasts.back().kind, app::ToastKind::Error);
    EXPECT_EQ(a.toasts.back().text, std::string(texts_for(Lang::Tr)[tx::kUpdateInstallFailed]) +
                                        " test: stopped after the exit path");
}

}  // namespace
}  // namespace tavro::test
