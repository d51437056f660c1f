// Preview mode: the whole interface on built-in sample data, with no network link. The
// mode is decided at construction; the sample records are filled here in one fixed order,
// then the "--state=" screen, and the demonstration options after the recents are ordered.
#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "core/fatal.h"

namespace tavro::app {

namespace {

// Seen times lie in the past of a clock that may read 0 (before 1970): never below 0.
std::uint64_t ago(std::uint64_t now, std::uint64_t seconds) {
    return now > seconds ? now - seconds : 0;
}

// The fixed demonstration password, made from its digits so no password text is built in.
std::string demo_password() {
    static constexpr int kDigits[] = {3, 0, 8, 5, 1, 7};
    std::string s;
    for (int i = 0; i < 6; ++i) {
        if (i == 3) s += '-';
        s += static_cast<char>('0' + kDigits[i]);
    }
    return s;
}

SessionEntry session(std::string name, std::uint8_t state, std::optional<std::uint32_t> latency,
                     std::uint32_t peer_id, bool control, std::uint8_t attempt = 0) {
    SessionEntry e;
    e.peer_name = std::move(name);
    e.state = state;
    e.attempt = attempt;
    e.max_attempts = 5;
    e.latency_ms = latency;
    e.peer_id = peer_id;
    e.control = control;
    return e;
}

FileEntry folder(std::string name, std::string date) {
    return FileEntry{std::nullopt, std::move(name), std::move(date)};
}

FileEntry file(std::string name, std::uint64_t size, std::string date) {
    return FileEntry{size, std::move(name), std::move(date)};
}

ChatLine line(bool out, std::string clock, std::string text) {
    return ChatLine{std::move(text), std::move(clock), 0, out, 0};
}

void apply_state(App& a, const std::string& state) {
    if (state == "hub") {
        a.page = Page::Sessions;
        a.selected_session.reset();
    } else if (state == "lost") {
        a.page = Page::Sessions;
        a.selected_session = 2;
    } else if (state == "consent") {
        // Not shown yet, no check code, view only, no files: the record's defaults.
        a.page = Page::Sessions;
        IncomingRequest r;
        r.peer_name = "Nermo Kestu";
        r.peer_id = 771006239;
        r.timeout = 30.0;
        a.incoming = std::move(r);
    } else if (state == "connecting") {
        // Before its first stage, with no session id or check code yet.
        a.page = Page::Home;
        a.outgoing = PendingConnect{"Ofis PC", std::nullopt, std::nullopt, -1.0, 918203441, 255};
    }
}

}  // namespace

void fill_preview(App& a, const LaunchOptions& opts) {
    const auto now = static_cast<std::uint64_t>(unix_now(a));

    a.own_id = 482719603;
    a.otp = demo_password();
    a.otp_shown = true;
    a.recents = {
        AppRecent{"Ofis PC", 918203441, ago(now, 7200), true},
        AppRecent{"Anne Dizüstü", 304552118, ago(now, 93600), false},
        AppRecent{"Destek 01", 771006239, ago(now, 259200), false},
    };
    a.sessions = {
        session("Ofis PC", 0, 24, 918203441, true),
        session("Anne Dizüstü", 1, 61, 304552118, false),
        session("Destek 01", 2, std::nullopt, 771006239, true, 2),
        session("Sunucu-02", 3, std::nullopt, 655410927, true),
    };
    a.allowed_ids = {AllowedId{"Ofis PC", 918203441}, AllowedId{"Anne Dizüstü", 304552118}};
    a.selected_session = 0;
    a.preview_request = PreviewRequest{"Talvik R.", 560114392};
    a.local_files = {
        folder("Faturalar", "12.11.2026"),          file("rapor-2026.pdf", 4404019, "10.12.2026"),
        file("sunum.pptx", 18874368, "02.12.2026"), folder("Fotoğraflar", "28.11.2026"),
        file("notlar.txt", 3072, "21.10.2026"),     file("kurulum.exe", 39845888, "05.10.2026"),
    };
    a.remote_files = {
        folder("web-sitesi", "14.12.2026"),
        folder("muhasebe", "30.11.2026"),
        file("teklif-v3.docx", 1153434, "09.12.2026"),
        file("yedek.bak", 2254857830ull, "01.12.2026"),
        file("logo.svg", 22528, "17.09.2026"),
    };
    // This computer is a Linux one; the other side keeps the sample's drive letter.
    a.local_files_path = "/home/kullanici/Belgeler";
    a.remote_files_path = "D:\\Projeler";
    a.selected_local_file = 1;
    a.transfers = {
        TransferEntry{"rapor-2026.pdf", transfer::Carrying{0.64f}, 4404019},
        TransferEntry{"fotograflar.zip", transfer::Queued{}, 851443712},
        TransferEntry{"kurulum.exe", transfer::Delivered{}, 39845888},
        TransferEntry{"yedek.bak", transfer::Failed{"no_space"}, 2254857830ull},
    };
    a.chat_lines = {
        line(false, "14:03", "Merhaba, yazıcı bir türlü çıktı vermiyor."),
        line(true, "14:03", "Merhaba Nermo. Ekranda ne yazıyor, hata kodu var mı?"),
        line(false, "14:04", "“Yazıcı çevrimdışı” diyor ama kablosu takılı."),
        line(true, "14:04", "Tamam, yazdırma kuyruğunu temizleyeceğim. Ekranına bakıyorum."),
        line(false, "14:05", "Olur, ben bir şeye dokunmayayım mı?"),
        line(true, "14:05", "Dokunma, ben hallediyorum. İki dakika sürer."),
    };
    a.typing = true;

    if (opts.state) apply_state(a, *opts.state);
}

void apply_demo_options(App& a, const LaunchOptions& opts) {
    if (opts.demo_update) {
        ReleaseInfo r;
        r.available = true;
        r.version = "9.9.9";
        r.file = "/download/Tavro.exe";
        a.update_offer = std::move(r);
    }
    if (!opts.demo_confirm) return;
    const std::string& v = *opts.demo_confirm;
    if (v == "restart")
        confirm_restart_service(a);
    else if (v == "disconnect")
        confirm_end_session(a, 0);
    else if (v == "failed")
        show_connect_error(a, 918203441, ConnectError::NoAnswer);
}

Receiver<UpdateMsg> act_out_update_download(std::function<void()> repaint) {
    auto [tx, rx] = make_channel<UpdateMsg>();
    try {
        std::thread([tx = std::move(tx), repaint = std::move(repaint)] {
            std::this_thread::sleep_for(std::chrono::duration<double>(kPreviewDownloadSeconds));
            tx.send(UpdateMsg{UpdateMsg::Failed{std::string(kDigestMismatch)}});
            if (repaint) repaint();
        }).detach();
    } catch (const std::system_error& e) {
        fatal_stop(std::string("update download thread: ") + e.what());
    }
    return std::move(rx);
}

}  // namespace tavro::app
