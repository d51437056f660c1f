// Taking the single results of the release check and of the update download in the
// per-frame logic. The check and the download themselves run on their own threads,
// behind the Updater service.
#include "app/app.h"
#include "app/texts.h"
#include "common/text.h"
#include "store/location.h"

namespace tavro::app {

namespace {

constexpr std::array<std::uint64_t, 3> kOwnVersion{0, 5, 0};

bool version_chars_ok(std::string_view v) {
    for (char c : v) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<std::array<std::uint64_t, 3>> parse_version(std::string_view text) {
    auto number = [](std::string_view seg) -> std::optional<std::uint64_t> {
        seg = trim_unicode_space(seg);
        if (seg.empty()) return std::nullopt;
        std::uint64_t n = 0;
        for (char c : seg) {
            if (c < '0' || c > '9') return std::nullopt;
            const auto d = static_cast<std::uint64_t>(c - '0');
            if (n > (UINT64_MAX - d) / 10) return std::nullopt;
            n = n * 10 + d;
        }
        return n;
    };
    if (!is_valid_utf8(text)) return std::nullopt;
    text = trim_unicode_space(text);
    text = text.substr(0, text.find_first_of("-+"));
    std::array<std::string_view, 3> seg{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        seg[i] = text.substr(0, dot);
        if (dot == std::string_view::npos) {
            text = {};
            for (std::size_t j = i + 1; j < 3; ++j) seg[j] = "0";
            break;
        }
        text.remove_prefix(dot + 1);
    }
    const auto major = number(seg[0]);
    if (!major) return std::nullopt;
    return std::array<std::uint64_t, 3>{*major, number(seg[1]).value_or(0),
                                        number(seg[2]).value_or(0)};
}

void take_update_check_result(App& app, GuiPort& gui) {
    if (!app.update_check_rx) return;
    auto msg = app.update_check_rx->try_recv();
    if (!msg) return;  // still running, or ended without a word
    app.update_check_rx.reset();
    const Texts& t = texts(app.lang);
    const double now = gui.input_time();
    if (*msg) {
        ReleaseInfo& r = **msg;
        const auto v = parse_version(r.version);
        if (v && *v > kOwnVersion && r.version != app.update_skip_version &&
            version_chars_ok(r.version)) {
            app.update_offer = std::move(r);
        } else if (app.update_check_manual) {
            push_toast_text(app.toasts, t[text::AlreadyLatest], ToastKind::Info, now);
        }
    } else if (app.update_check_manual) {
        push_toast_text(app.toasts, t[text::UpdateCheckFailed], ToastKind::Warning, now);
    }
    gui.request_repaint();
}

void take_update_download_result(App& app, GuiPort& gui) {
    if (!app.update_download_rx) return;
    auto msg = app.update_download_rx->try_recv();
    if (!msg) return;
    app.update_download_rx.reset();
    app.update_downloading = false;
    const Texts& t = texts(app.lang);
    const double now = gui.input_time();
    if (auto* failed = std::get_if<update_msg::Failed>(&*msg)) {
        app.update_link.reset();
        if (app.update_download)
            app.update_link = "https://" + std::string(kWebHost) + app.update_download->file;
        push_toast(app.toasts, std::string(t[text::AutoUpdateFailed]) + " " + failed->text,
                   ToastKind::Warning, now, std::string(t[text::OpenInBrowser]));
    } else {
        const auto& done = std::get<update_msg::Downloaded>(*msg);
        const std::string why = app.services.updater->apply(done.path);
        push_toast(app.toasts, std::string(t[text::UpdateInstallFailed]) + " " + why,
                   ToastKind::Error, now);
    }
    gui.request_repaint();
}

}  // namespace tavro::app
