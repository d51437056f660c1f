// The network event pump: the waiting NetEvents, in arrival order, turned into
// application state, then the periodic presence poll. Runs once a frame on the GUI
// thread and never blocks; nothing a peer sends can make it wait. It works through the
// queue for a few milliseconds a frame and leaves the rest to the next frame, so a
// backlog never holds up drawing; a burst of chat lines notifies once, for the newest.
#include <atomic>
#include <cstdio>

#include "app/app.h"
#include "app/texts.h"
#include "common/overload.h"
#include "common/text.h"
#include "net/perf_log.h"

namespace tavro::app {

namespace {

constexpr std::size_t kToastNameChars = 24;  // of a peer's name in a toast

std::atomic<bool> g_popup_started{false};

bool watching_chat(const App& app, const WindowFacts& w, std::uint32_t sid) {
    const NetLink& link = *app.net;
    std::uint32_t current = 0;
    auto slot_has = [&](std::uint32_t s) {
        return (link.view_slot && link.view_slot->sid == s) ||
               (link.host_slot && link.host_slot->sid == s);
    };
    if (app.chat_sid && slot_has(*app.chat_sid))
        current = *app.chat_sid;
    else if (link.view_slot)
        current = link.view_slot->sid;
    else if (link.host_slot)
        current = link.host_slot->sid;
    return app.page == Page::Chat && w.focused.value_or(true) && app.remote_only.state == 2 &&
           !w.minimized.value_or(false) && (current == 0 || current == sid);
}

// The first `n` scalar values of valid UTF-8.
std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t pos = 0, count = 0;
    while (pos < s.size() && count < n) {
        next_code_point(s, pos);
        ++count;
    }
    return s.substr(0, pos);
}

void fill_popup(App& app, const std::string& title, const std::string& detail,
                const std::string& message, std::uint32_t sid) {
    PopupShared& p = *app.popup;
    const std::int64_t t = unix_now(app);
    const std::string clock = chat_clock(t);
    const std::string hint = std::string(texts_for(app.lang)[tx::kClickToOpenChat]) + " · " + clock;
    {
        std::lock_guard lk(p.wake_mu);
        p.wake_ctx = app.ctx;
    }
    {
        std::lock_guard lk(p.state_mu);
        p.title = compact_text(title, 48);
        p.detail = compact_text(detail, 16);
        p.message = compact_text(message, 120);
        p.hint = hint;
        p.sid = sid;
        p.open_sid = sid;
        p.main_window = app.hwnd;
        // The window's theme as the shell last applied it; without one the card's own
        // night colours.
        p.has_colors = app.popup_colors.has_value();
        if (app.popup_colors)
            for (std::size_t i = 0; i < app.popup_colors->size(); ++i)
                p.colors[i] = (*app.popup_colors)[i];
    }
    p.pending_show.store(true);
    if (!g_popup_started.exchange(true)) (void)app.services.notifier->start_popup(app.popup);
    // The card keeps a show that comes before its window exists and shows it then.
    if (p.pending_show.exchange(false)) app.services.notifier->show_popup(p.popup_window.load());
}

// The notification of the newest unwatched chat line handled this frame; the older lines
// of a burst notify no more than it does.
struct ChatNotice {
    struct Popup {
        std::string title, detail, message;
        std::uint32_t sid = 0;
    };
    std::optional<Popup> popup;
    bool attention = false;
    bool sound = false;
};

void notify_chat(App& app, GuiPort& gui, ChatNotice& n) {
    if (n.popup) fill_popup(app, n.popup->title, n.popup->detail, n.popup->message, n.popup->sid);
    if (n.attention) gui.request_attention();
    const double t = gui.input_time();
    if (n.sound && (!app.last_sound || t < *app.last_sound || t - *app.last_sound >= 1.5)) {
        app.last_sound = t;
        app.services.notifier->play_sound(app.sound_choice, app.sound_file);
    }
}

void on_chat(App& app, GuiPort& gui, double now, ev::ChatReceived& e, ChatNotice& notice) {
    NetLink& link = *app.net;
    const bool in_view = link.view_slot && link.view_slot->sid == e.sid;
    const bool in_host = !in_view && link.host_slot && link.host_slot->sid == e.sid;
    if (!in_view && !in_host) return;
    const ChatSession& slot = in_view ? *link.view_slot : *link.host_slot;
    const std::string peer = slot.peer_name;
    const std::string toast = peer + ": " + std::string(first_chars(e.text, 80));
    std::string title, detail;
    if (in_view) {
        const std::string grouped = format_peer_id(slot.peer_id);
        if (!trim_unicode_space(peer).empty() && peer != grouped) {
            title = peer;
            detail = grouped;
        } else {
            title = grouped;
        }
    } else {
        title = peer;
    }
    store_chat_message(app, e.sid, false, e.text);
    push_chat_line(link, e.sid, chat_line_now(app, e.text, false));
    if (app.page != Page::Chat) push_toast(app.toasts, toast, ToastKind::Info, now);
    const WindowFacts w = gui.window();
    const bool watching = watching_chat(app, w, e.sid);
    if (watching) return;
    if (app.unread != 0xFFFFFFFFu) ++app.unread;
    if (app.msg_notify)
        notice.popup =
            ChatNotice::Popup{std::move(title), std::move(detail), std::move(e.text), e.sid};
    if ((w.focused == false || w.minimized == true) && app.hwnd != 0) notice.attention = true;
    if (app.msg_sound) notice.sound = true;
}

std::size_t end_text(EndReason r) {
    switch (r) {
        case EndReason::PeerEnded:
            return tx::kOtherSidePulledBack;
        case EndReason::EndedHere:
            return tx::kArmPulledBack;
        case EndReason::CaptureFailed:
            return tx::kCaptureFailed;
        default:
            return tx::kConnectionLost;
    }
}

void on_session_ended(App& app, double now, const ev::SessionEnded& e) {
    NetLink& link = *app.net;
    std::optional<std::size_t> toast;
    bool renew = false;
    if (link.view_slot && link.view_slot->sid == e.sid) {
        (void)take_release_events(link.viewer.pressed);
        link.view_slot.reset();
        link.viewer = new_viewer_state(app.services.clock->mono());
        link.viewer.last_frame_time = now;
        toast = end_text(e.code);
    }
    if (link.host_slot && link.host_slot->sid == e.sid) {
        link.host_slot.reset();
        toast = end_text(e.code);
        renew = true;
    }
    if (link.request_note.peer_name && link.request_note.sid == e.sid) {
        link.request_note.peer_name.reset();
        renew = true;
    }
    if (app.incoming && app.incoming->sid == e.sid) {
        app.incoming.reset();
        app.consent_started.reset();
        toast = tx::kOtherSidePulledBack;
    }
    if (renew) renew_one_time_password(app);
    if (toast) push_toast_text(app.toasts, texts_for(app.lang)[*toast], ToastKind::Info, now);
    if (app.chat_sid == e.sid) app.chat_sid.reset();
}

void on_session_started(App& app, double now, const ev::SessionStarted& e) {
    NetLink& link = *app.net;
    if (e.host) {
        std::string name;
        if (link.request_note.sid == e.sid && link.request_note.peer_name)
            name = *link.request_note.peer_name;
        link.request_note.peer_name.reset();
        app.incoming.reset();
        app.consent_started.reset();
        ChatSession s;
        s.peer_name = std::move(name);
        s.sid = e.sid;
        s.control = e.control ? 1 : 0;
        link.host_slot = std::move(s);
        return;
    }
    if (!app.outgoing) {
        send_net_cmd(app, cmd::Disconnect{e.sid});  // a session this computer did not ask for
        return;
    }
    PendingConnect attempt = std::move(*app.outgoing);
    app.outgoing.reset();
    link.viewer = new_viewer_state(app.services.clock->mono());
    link.viewer.last_frame_time = now;
    ChatSession s;
    s.peer_name = attempt.peer_name;
    s.history = request_chat_history(app, attempt.peer_id);
    s.sid = e.sid;
    s.peer_id = attempt.peer_id;
    s.width = e.width;
    s.height = e.height;
    s.control = e.control ? 1 : 0;
    link.view_slot = std::move(s);

    const std::uint64_t seen = static_cast<std::uint64_t>(unix_now(app));
    bool found = false;
    for (AppRecent& r : app.recents) {
        if (r.id != attempt.peer_id) continue;
        r.seen = seen;
        r.online = true;
        found = true;
    }
    if (!found)
        app.recents.push_back({format_peer_id(attempt.peer_id), attempt.peer_id, seen, true});
    order_recents(app);
    app.password_text.clear();
    if (app.page != Page::Sessions) {
        app.page = Page::Sessions;
        app.page_changed_at = now;
    }
    push_toast_text(app.toasts, texts_for(app.lang)[tx::kConnectedSessionOpened],
                    ToastKind::Success, now);
}

void on_incoming(App& app, GuiPort& gui, const ev::IncomingRequest& e) {
    NetLink& link = *app.net;
    link.request_note = {e.sid, e.name};
    // The request on screen is replaced; it must not stay unanswered, and an Allow of
    // this same frame must not grant a peer whose name and code were never shown.
    if (app.incoming && app.incoming->sid != e.sid)
        send_net_cmd(app, cmd::Answer{app.incoming->sid, false, false});
    IncomingRequest r;
    r.peer_name = e.name;
    if (!e.sas.empty()) r.note = e.sas;  // an empty code is no code
    r.sid = e.sid;
    r.peer_view_only = e.want_control ? 0 : 1;
    app.incoming = std::move(r);
    app.consent_started.reset();
    gui.set_minimized(false);
    gui.focus();
    gui.request_attention();
}

// A chat line that handling would store (the view slot's, with history on).
bool stored_chat(const App& app, const NetEvent& event) {
    const auto* chat = std::get_if<ev::ChatReceived>(&event);
    return chat && app.chat_history && app.net->view_slot && app.net->view_slot->sid == chat->sid;
}

// While the store writer is behind, a line to be stored waits (with everything after it)
// until it catches up: the queue to the store stays bounded, and no line is shown that
// is not on its way to the disk.
bool store_behind(App& app, MonoInstant now) {
    const std::size_t backlog = store_backlog(*app.store);
    return backlog >= app.net->store_pace.bound(backlog, now);
}

void handle_net_event(App& app, GuiPort& gui, double now, NetEvent& event, ChatNotice& notice) {
    NetLink& link = *app.net;
    const Texts& t = texts_for(app.lang);
    std::visit(
        Overload{
            [&](ev::Relay& e) {
                if (e.status.state == RelayState::Online) {
                    if (auto id = parse_peer_id(e.status.text)) app.own_id = *id;
                    link.last_presence_poll = kNever;
                }
                link.relay = std::move(e.status);
            },
            [&](ev::OutgoingProgress& e) {
                if (link.cancel_outgoing) {
                    link.cancel_outgoing = false;
                    send_net_cmd(app, cmd::Disconnect{e.sid});
                    return;
                }
                if (app.outgoing) {
                    app.outgoing->sid = e.sid;
                    app.outgoing->stage = static_cast<std::uint8_t>(e.phase);
                }
            },
            [&](ev::ConnectFailed& e) {
                if (link.cancel_outgoing) {
                    link.cancel_outgoing = false;
                    return;
                }
                if (!app.outgoing) return;
                const std::uint32_t peer = app.outgoing->peer_id;
                app.outgoing.reset();
                if (e.code == ConnectError::WrongPassword) {
                    app.password_text.clear();
                    app.focus_password = true;
                }
                show_connect_error(app, peer, e.code);
            },
            [&](ev::IncomingRequest& e) { on_incoming(app, gui, e); },
            [&](ev::PasswordSession& e) {
                // A long name gives way, so the toast still says how the peer is in.
                const std::string text =
                    shorten_utf8(e.name, kToastNameChars) + " " +
                    std::string(t[tx::kConnectedWithPassword]) + " · " +
                    std::string(t[e.control ? tx::kControllingToast : tx::kViewingOnlyToast]);
                link.request_note = {e.sid, e.name};
                push_toast(app.toasts, text, ToastKind::Warning, now);
                if (app.hwnd != 0) gui.request_attention();
            },
            [&](ev::Sas& e) {
                if (app.outgoing && (!app.outgoing->sid || *app.outgoing->sid == e.sid))
                    app.outgoing->sas = std::move(e.text);
            },
            [&](ev::SessionStarted& e) { on_session_started(app, now, e); },
            [&](ev::FrameReady& e) {
                if (link.view_slot && link.view_slot->sid == e.sid)
                    apply_frame(link.viewer, e, app.ctx.textures, now, app.services.clock->mono(),
                                [](const std::string& line) { perf_log(line); });
                e.frame.token.release();  // applied or ignored, the frame is released
            },
            [&](ev::ChatReceived& e) { on_chat(app, gui, now, e, notice); },
            [&](ev::SessionEnded& e) { on_session_ended(app, now, e); },
            [&](ev::PasswordRenewed& e) {
                app.otp = std::move(e.password);
                push_toast_text(app.toasts, t[tx::kPasswordRenewed], ToastKind::Warning, now);
            },
            [&](ev::Presence& e) {
                for (AppRecent& r : app.recents) {
                    char id[16];
                    std::snprintf(id, sizeof id, "%09u", r.id);
                    r.online = false;
                    for (const std::string& o : e.online)
                        if (o == id) r.online = true;
                }
            },
            [&](ev::PeerCaps& e) {
                if (link.view_slot && link.view_slot->sid == e.sid)
                    link.viewer.cursor_channel = (e.features & kCursorChannelBit) != 0;
            },
            [&](ev::CursorShape& e) {
                if (link.view_slot && link.view_slot->sid == e.sid)
                    apply_cursor_shape(link.viewer, e, app.ctx.textures);
            },
            [&](ev::CursorPos& e) {
                if (link.view_slot && link.view_slot->sid == e.sid)
                    apply_cursor_pos(link.viewer, e);
            },
        },
        event);
}

}  // namespace

void pump_net_events(App& app, GuiPort& gui, double now) {
    if (!app.net) return;
    NetLink& link = *app.net;
    const Clock& clock = *app.services.clock;
    const MonoInstant start = clock.mono();
    ChatNotice notice;
    bool out_of_time = false;
    for (;;) {
        std::optional<NetEvent> e;
        if (link.waiting_event) {
            e = std::move(link.waiting_event);
            link.waiting_event.reset();
        } else {
            e = link.events.try_recv();
        }
        if (!e) break;
        const bool stored = stored_chat(app, *e);
        if (stored && store_behind(app, clock.mono())) {
            // Looked at again next frame; a session's frames come every 16 ms anyway.
            link.waiting_event = std::move(e);
            break;
        }
        handle_net_event(app, gui, now, *e, notice);
        if (stored) link.store_pace.handed(1);
        e.reset();  // destroyed at once: a frame is released as soon as it is used
        if (clock.mono() - start >= kPumpBudget) {
            out_of_time = true;
            break;
        }
    }
    notify_chat(app, gui, notice);
    // What is left is for the next frame, which is wanted at once.
    if (out_of_time && (link.waiting_event || link.events.pending() > 0)) gui.request_repaint();

    if (link.relay.state != RelayState::Online || !(now - link.last_presence_poll >= 30.0)) return;
    link.last_presence_poll = now;
    if (app.recents.empty()) return;
    cmd::Presence p;
    for (const AppRecent& r : app.recents) {
        char id[16];
        std::snprintf(id, sizeof id, "%09u", r.id);
        p.ids.emplace_back(id);
    }
    send_net_cmd(app, std::move(p));
}

}  // namespace tavro::app
