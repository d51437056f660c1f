// The scenes of the session pages.
#include "tests/session_pages/scenes.h"

#include <imgui.h>

#include "app/texts.h"
#include "common/channel.h"
#include "ui/pages/chat.h"
#include "ui/pages/sessions.h"
#include "ui/pages/transfer.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/digits.h"

namespace tavro::test {

namespace {

using app::ChatLine;

// 2025-12-25 12:00 at UTC+3, and the day after.
constexpr std::int64_t kYesterdayNoon = 1766653200;
// Exactly 86,400 seconds later, so both stamps read 12:00 but fall on different chat days;
// live_chat relies on that to span a day change.
constexpr std::int64_t kTodayNoon = kYesterdayNoon + 86400;

// The parameter order differs from the field order of ChatLine, where ts stands before out. A ts
// of 0 means no date, so the layout draws no day line for it; a status of 1 marks a line from
// history and 0 one of the running session.
ChatLine line(std::string text, std::string clock, bool out, std::int64_t ts = 0,
              std::uint8_t status = 0) {
    return ChatLine{std::move(text), std::move(clock), ts, out, status};
}

// Leaves the lines empty; a scene that needs a conversation assigns them afterwards.
app::ChatSession view_slot(std::string name, std::uint32_t sid, std::uint32_t peer, bool control) {
    app::ChatSession s;
    s.peer_name = std::move(name);
    s.sid = sid;
    s.peer_id = peer;
    s.width = 1920;
    s.height = 1080;
    s.control = control ? 1 : 0;
    return s;
}

// Unlike view_slot, sets neither a peer id nor a picture size, so those keep the defaults of
// ChatSession.
app::ChatSession host_slot(std::string name, std::uint32_t sid, bool control) {
    app::ChatSession s;
    s.peer_name = std::move(name);
    s.sid = sid;
    s.control = control ? 1 : 0;
    return s;
}

// Each clock label agrees with its stamp at UTC+3, e.g. kTodayNoon + 70 is 12:01:10 and reads
// 12:01, so an edit must change both. The history lines come before those of the session, which
// puts the session marker between them. The percent and ## sequences must reach the screen as
// typed.
std::vector<ChatLine> live_chat() {
    return {
        line("Dün yazıcıyı sormuştun, çözüldü mü?", "11:58", false, kYesterdayNoon - 120, 1),
        line("Evet, teşekkürler!", "11:59", true, kYesterdayNoon - 60, 1),
        line("Merhaba, bugün ekran donuyor.", "12:00", false, kTodayNoon, 0),
        line("Bakıyorum. 100% işlemci mi kullanıyor? ##kontrol", "12:00", true, kTodayNoon + 20, 0),
        line("Evet, %s ve %d gibi garip yazılar da çıkıyor.", "12:01", false, kTodayNoon + 70, 0),
    };
}

// Reads app.net without a check, so it suits scenes with a link only.
void fill_frames(app::App& app, const Clock& clock) {
    app::ViewerState& v = app.net->viewer;
    // Stamps run backwards from now in steps of 33 ms: the first is now, the last 59 * 33 = 1,947
    // ms ago, which makes about 30 frames a second over two seconds.
    for (int i = 0; i < 60; ++i)
        v.frame_times.push_back(clock.mono() - std::chrono::milliseconds(33 * i));
    v.decode_last_us = 12345;
}

// Each entry holds a name, the page, whether the App has a link, and a function that fills the
// state. The function runs last in make_scene_app, so entries with a link may use a.net at once,
// while preview entries must leave it alone because it is never set up for them.
std::vector<Scene> make_scenes() {
    std::vector<Scene> s;
    // Sessions with a link.
    s.push_back({"sessions-empty", Page::Sessions, true, [](app::App&) {}});
    s.push_back({"sessions-host", Page::Sessions, true,
                 [](app::App& a) { a.net->host_slot = host_slot("Destek Masası", 7, true); }});
    s.push_back({"sessions-both", Page::Sessions, true, [](app::App& a) {
                     a.net->host_slot = host_slot("Anne Dizüstü", 7, false);
                     a.net->view_slot = view_slot("Ofis PC", 9, 918203441, true);
                     // The clock is already in the services here, since make_scene_app sets it
                     // before the fill runs.
                     fill_frames(a, *a.services.clock);
                 }});
    s.push_back({"sessions-view-only", Page::Sessions, true,
                 [](app::App& a) { a.net->view_slot = view_slot("", 9, 304552118, false); }});
    // Sessions in preview.
    s.push_back({"preview-empty", Page::Sessions, false, [](app::App&) {}});
    s.push_back({"preview-hub", Page::Sessions, false, [](app::App& a) {
                     fill_sample_sessions(a);
                     // Has to follow fill_sample_sessions, which selects row 0.
                     a.selected_session.reset();
                 }});
    s.push_back({"preview-nine", Page::Sessions, false, [](app::App& a) {
                     fill_sample_sessions(a);
                     for (int i = 0; i < 5; ++i) {
                         // Copied out before the push_back, which may move the vector's storage.
                         // With four samples the fifth round wraps to row 0 (4 % 4), and 4 + 5
                         // gives nine sessions.
                         app::SessionEntry e = a.sessions[static_cast<std::size_t>(i % 4)];
                         e.peer_name = "Kasa " + std::to_string(i + 1);
                         a.sessions.push_back(e);
                     }
                     a.selected_session.reset();
                 }});
    s.push_back({"preview-live", Page::Sessions, false, [](app::App& a) {
                     fill_sample_sessions(a);
                     a.selected_session = 0;
                 }});
    s.push_back({"preview-view-only", Page::Sessions, false, [](app::App& a) {
                     fill_sample_sessions(a);
                     // The index picks a row of fill_sample_sessions, so this scene and its
                     // neighbours depend on the order of that table. Row 1 is the one whose last
                     // field is false.
                     a.selected_session = 1;
                 }});
    s.push_back({"preview-regrip", Page::Sessions, false, [](app::App& a) {
                     fill_sample_sessions(a);
                     a.selected_session = 2;
                 }});
    s.push_back({"preview-lost", Page::Sessions, false, [](app::App& a) {
                     fill_sample_sessions(a);
                     a.selected_session = 3;
                 }});
    // Chat.
    s.push_back({"chat-empty", Page::Chat, true, [](app::App&) {}});
    s.push_back({"chat-live", Page::Chat, true, [](app::App& a) {
                     // A name of nine digits is the case that chat_peer_label groups, here into
                     // 123 456 789.
                     a.net->view_slot = view_slot("123456789", 9, 123456789, true);
                     a.net->view_slot->lines = live_chat();
                     // With both slots filled the page offers a chip for each conversation;
                     // without a chosen sid it shows the view slot.
                     a.net->host_slot = host_slot("Destek Masası", 7, false);
                     a.chat_input = "Tamam, %d ##yeniden başlatıyorum";
                 }});
    s.push_back({"chat-preview", Page::Chat, false, [](app::App& a) {
                     fill_sample_sessions(a);
                     fill_sample_chat(a);
                 }});
    s.push_back({"chat-too-long", Page::Chat, false, [](app::App& a) {
                     fill_sample_sessions(a);
                     fill_sample_chat(a);
                     // Undoes the typing flag that fill_sample_chat has just set, so the order
                     // matters.
                     a.typing = false;
                     // Four bytes over the limit of 4,096, so the input counts as too long.
                     a.chat_input.assign(4100, 'a');
                 }});
    // File transfer.
    s.push_back({"transfer-empty", Page::Transfer, true, [](app::App&) {}});
    s.push_back({"transfer-preview", Page::Transfer, false, [](app::App& a) {
                     fill_sample_sessions(a);
                     fill_sample_files(a);
                 }});
    return s;
}

std::string subtitle(const app::App& app, Page page, const Texts& tx) {
    switch (page) {
        case Page::Sessions: {
            std::size_t n = app.sessions.size();
            // With a link the count comes from the two slots and is 0 to 2, whatever a.sessions
            // holds; in preview it is the size of the sample list.
            if (app.net) n = (app.net->host_slot ? 1u : 0u) + (app.net->view_slot ? 1u : 0u);
            return ui::format_thousands(n) + " / 8 " + std::string(tx[tx::kArmsInUse]);
        }
        case Page::Transfer:
            return std::string(tx[tx::kArmToArmFileTransfer]);
        case Page::Chat:
            return std::string(tx[tx::kInSessionMessaging]);
        default:
            return {};
    }
}

std::string_view title(Page page, const Texts& tx) {
    switch (page) {
        case Page::Sessions:
            return tx[tx::kSessions];
        case Page::Transfer:
            return tx[tx::kFiles];
        case Page::Chat:
            return tx[tx::kChat];
        default:
            return tx[tx::kHome];
    }
}

}  // namespace

// Drains the channel until try_recv has nothing more, so each call returns only what was queued
// since the one before. Preview scenes have no receiver and give an empty list.
std::vector<NetCmd> SceneApp::sent() {
    std::vector<NetCmd> out;
    if (!commands) return out;
    while (auto c = commands->try_recv()) out.push_back(std::move(*c));
    return out;
}

// Built on the first call and kept for the whole run, which is why scene_named can hand out
// references into it.
const std::vector<Scene>& session_scenes() {
    static const std::vector<Scene> scenes = make_scenes();
    return scenes;
}

const Scene& scene_named(const std::string& name) {
    for (const Scene& s : session_scenes())
        if (s.name == name) return s;
    // A misspelt name stops the test here instead of drawing some other scene.
    throw std::runtime_error("no scene " + name);
}

// Only the address of the clock is kept, so the caller's clock must outlive the returned app. The
// App sits behind a unique_ptr, so it stays in place when the SceneApp is moved.
SceneApp make_scene_app(const Scene& scene, const Clock& clock, Lang lang, bool dark) {
    SceneApp out;
    out.app = std::make_unique<app::App>();
    app::App& a = *out.app;
    a.services.clock = &clock;
    a.lang = lang;
    a.dark = dark;
    a.page = scene.page;
    a.chat_history = false;  // no store behind a scene
    if (scene.link) {
        a.net.emplace();
        auto [tx, rx] = make_channel<NetCmd>();
        // The App gets the sending end and the SceneApp keeps the receiving one, which is how
        // sent() sees the commands of the page.
        a.net->handle.emplace(std::move(tx), std::nullopt);
        a.net->viewer = app::new_viewer_state(clock.mono());
        out.commands = std::move(rx);
    } else {
        a.preview = true;
    }
    // Comes last so that the fill can rely on the link, the clock and the page, and can override
    // them.
    if (scene.fill) scene.fill(a);
    return out;
}

// Replaces the whole list and selects row 0; a scene that wants another selection sets it
// afterwards.
void fill_sample_sessions(app::App& a) {
    a.sessions = {
        {"Ofis PC", 0, 0, 5, 24, 918203441, true},
        {"Anne Dizüstü", 1, 0, 5, 61, 304552118, false},
        {"Destek 01", 2, 2, 5, std::nullopt, 771006239, true},
        {"Sunucu-02", 3, 0, 5, std::nullopt, 655410927, true},
    };
    a.selected_session = 0;
    a.preview_request = app::PreviewRequest{"Talvik R.", 560114392};
}

// The lines carry no stamp, so no day line appears among them. The sides alternate, so no line
// joins the group of the one before.
void fill_sample_chat(app::App& a) {
    a.chat_lines = {
        line("Merhaba, yazıcı bir türlü çıktı vermiyor.", "14:03", false),
        line("Merhaba Nermo. Ekranda ne yazıyor, hata kodu var mı?", "14:03", true),
        line("\xE2\x80\x9CYazıcı çevrimdışı\xE2\x80\x9D diyor ama kablosu takılı.", "14:04", false),
        line("Tamam, yazdırma kuyruğunu temizleyeceğim. Ekranına bakıyorum.", "14:04", true),
        line("Olur, ben bir şeye dokunmayayım mı?", "14:05", false),
        line("Dokunma, ben hallediyorum. İki dakika sürer.", "14:05", true),
    };
    a.typing = true;
}

// The transfers repeat names and sizes from the two lists, e.g. rapor-2026.pdf with 4,404,019
// bytes, so change them together. The size of yedek.bak, 2,254,857,830, is beyond a signed 32-bit
// integer.
void fill_sample_files(app::App& a) {
    using app::FileEntry;
    a.local_files_path = "/home/kullanici/Belgeler";
    a.remote_files_path = "D:\\Projeler";
    a.local_files = {
        {std::nullopt, "Faturalar", "12.11.2026"}, {4404019, "rapor-2026.pdf", "10.12.2026"},
        {18874368, "sunum.pptx", "02.12.2026"},    {std::nullopt, "Fotoğraflar", "28.11.2026"},
        {3072, "notlar.txt", "21.10.2026"},        {39845888, "kurulum.exe", "05.10.2026"},
    };
    a.remote_files = {
        {std::nullopt, "web-sitesi", "14.12.2026"}, {std::nullopt, "muhasebe", "30.11.2026"},
        {1153434, "teklif-v3.docx", "09.12.2026"},  {2254857830, "yedek.bak", "01.12.2026"},
        {22528, "logo.svg", "17.09.2026"},
    };
    a.selected_local_file = 1;
    // One transfer in each of four states, so a single frame draws all of them.
    a.transfers = {
        {"rapor-2026.pdf", app::transfer::Carrying{0.64f}, 4404019},
        {"fotograflar.zip", app::transfer::Queued{}, 851443712},
        {"kurulum.exe", app::transfer::Delivered{}, 39845888},
        {"yedek.bak", app::transfer::Failed{"no_space"}, 2254857830},
    };
}

// At 1280 x 800 this spans x from 92 to 1256 and y from 76 to 790. The left edge matches the x at
// which draw_page puts the title.
ui::Rect page_rect(const ui::OffscreenUi& o) {
    // A closed rail (68), the central panel's margins (24, 24, 14, 10) and the page header
    // (about 52 high, then 10).
    return {{68 + 24, 14 + 52 + 10}, {o.width() - 24, o.height() - 10}};
}

// A page given in `as` decides the title, the subtitle and the body without touching app.page.
void draw_page(ui::OffscreenUi& o, app::App& app, app::GuiPort& gui, const ui::Theme& th,
               std::optional<Page> as) {
    using namespace ui;
    o.frame([&](Ui& root) {
        const Texts& tx = texts_for(app.lang);
        const Painter p = root.painter();
        // The backgrounds go first, since later shapes paint over them.
        p.rect_fill({{0, 0}, {o.width(), o.height()}}, {}, th.bg);
        p.rect_fill({{0, 0}, {68, o.height()}}, {}, th.surface);
        Fonts& fonts = o.tk.fonts;
        const Page shown = as.value_or(app.page);
        p.text({92, 14}, layout_rows(fonts, title(shown, tx), bold(22), th.text));
        p.text({92, 46},
               layout_rows(fonts, subtitle(app, shown, tx), proportional(13), th.text_muted));
        root.child_rect(page_rect(o), Layout::top_down(), [&](Ui& page) {
            const double now = o.time;
            // The App and the page function get the same frame time, taken from the offscreen host
            // and not from the clock in the services.
            app.now = now;
            switch (shown) {
                case Page::Sessions:
                    sessions_page(app, gui, page, th, now);
                    break;
                case Page::Chat:
                    chat_view(app, gui, page, th, now);
                    break;
                case Page::Transfer:
                    transfer_view(app, gui, page, th, now);
                    break;
                default:
                    break;
            }
        });
    });
}

}  // namespace tavro::test
