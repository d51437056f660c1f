// Toasts, the "the arm didn't reach" notice, the answer to an incoming request and the
// two confirmation dialogs the core opens. Texts are taken in the language of the moment.
#include <atomic>

#include "app/app.h"
#include "app/texts.h"

namespace tavro::app {

namespace {

// Shared by all toast lists and raised before use, so the first toast gets 1 and no two get the
// same number.
std::atomic<std::uint64_t> g_toast_serial{0};

}  // namespace

// New toasts go on the back and the surplus comes off the front. The oldest therefore leaves first
// whatever its kind, even an error that expire_toasts would have kept.
void push_toast(Toasts& toasts, std::string text, ToastKind kind, double time,
                std::optional<std::string> action) {
    toasts.push_back(Toast{std::move(text), std::move(action), time, 0, kind, ++g_toast_serial});
    while (toasts.size() > kMaxToasts) toasts.erase(toasts.begin());
}

void push_toast_text(Toasts& toasts, std::string_view text, ToastKind kind, double time,
                     std::optional<std::string> action) {
    push_toast(toasts, std::string(text), kind, time, std::move(action));
}

void expire_toasts(Toasts& toasts, double now) {
    std::erase_if(toasts, [now](const Toast& t) {
        // Compared as "now reached push time + lifetime", so a toast of age exactly 4.2 s
        // is gone whatever the rounding of the difference.
        return t.dismissed != 0 || (t.kind != ToastKind::Error && now >= t.time + kToastLifetime);
    });
}

// Codes 0 to 8 are added to kErrNotFound, so code 3 reads the text three places after it. The
// order of ConnectError and of those text ids must stay in step. OpenRefused is picked out before
// the range test, so its text need not sit in that run.
std::string_view connect_error_text(Lang lang, ConnectError code) {
    const Texts& t = texts_for(lang);
    const auto c = static_cast<std::size_t>(code);
    if (code == ConnectError::OpenRefused) return t[tx::kErrOpenRefused];
    if (c <= 8) return t[tx::kErrNotFound + c];
    return t[tx::kConnectionLost];  // no other code exists; a stray one reads as a loss
}

// There is one dialog slot, so this replaces a confirmation still open.
void show_connect_error(App& app, std::uint32_t peer_id, ConnectError code) {
    ConfirmDialog d;
    d.title = std::string(texts_for(app.lang)[tx::kArmDidntReach]);
    d.lines = {format_peer_id(peer_id), std::string(connect_error_text(app.lang, code))};
    d.action = confirm::Notice{};
    d.danger = false;
    d.mood = MascotMood::Alert;
    app.confirm = std::move(d);
}

// Called with accept false by app_logic when the countdown ends. The request is moved out and its
// slot emptied before anything else, so a second answer stops at the first test. With a network
// link the decision is only sent; without one, an accepted request is acted out as a local
// session.
void answer_consent(App& app, bool accept, double now) {
    if (!app.incoming) return;
    IncomingRequest req = std::move(*app.incoming);
    app.incoming.reset();
    app.consent_started.reset();
    const Texts& t = texts_for(app.lang);
    if (app.net) {
        // Either side's view-only wish is enough to withhold control.
        const bool control = !req.view_only && !req.peer_view_only;
        send_net_cmd(app, cmd::Answer{req.sid, accept, control});
        if (!accept) push_toast_text(app.toasts, t[tx::kRequestRejected], ToastKind::Warning, now);
        return;
    }
    if (!accept) {
        push_toast_text(app.toasts, t[tx::kRequestRejected], ToastKind::Warning, now);
        return;
    }
    // No link here, so the session is made up on the spot: a fixed latency, and 0 when the request
    // carried no peer id.
    SessionEntry e;
    e.peer_name = std::move(req.peer_name);
    e.state = req.view_only ? 1 : 0;
    e.latency_ms = 24;
    e.peer_id = req.peer_id.value_or(0);
    e.control = !req.view_only;
    app.sessions.push_back(std::move(e));
    // Taken after the push, so it points at the new entry.
    app.selected_session = app.sessions.size() - 1;
    app.page = Page::Sessions;
    app.page_changed_at = now;
    push_toast_text(app.toasts, t[tx::kConnectedSessionOpened], ToastKind::Success, now);
}

// Ends nothing itself: it stores a question whose action carries the index, while the peer's name
// is copied into the text now. An index past the end, as with an empty list, opens no dialog.
void confirm_end_session(App& app, std::size_t index) {
    if (index >= app.sessions.size()) return;
    const Texts& t = texts_for(app.lang);
    ConfirmDialog d;
    d.title = std::string(t[tx::kPullTheArmBackQuestion]);
    d.lines = {app.sessions[index].peer_name + " " + std::string(t[tx::kSessionWillClose])};
    d.action = confirm::EndSession{index};
    d.danger = true;
    d.mood = MascotMood::Alert;
    app.confirm = std::move(d);
}

void confirm_restart_service(App& app) {
    const Texts& t = texts_for(app.lang);
    ConfirmDialog d;
    d.title = std::string(t[tx::kRestartTheServiceQuestion]);
    d.lines = {std::string(t[tx::kServiceWillRestart])};
    d.action = confirm::RestartService{};
    d.danger = false;
    d.mood = MascotMood::None;
    app.confirm = std::move(d);
}

}  // namespace tavro::app
