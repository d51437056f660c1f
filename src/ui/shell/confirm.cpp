// The confirmation dialog and its actions.
#include "ui/shell/confirm.h"

#include <algorithm>

#include "common/overload.h"
#include "ui/art/mascot.h"
#include "ui/shell/dialog_window.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"

namespace tavro::ui {

namespace {

// Shows the question held in app.confirm and carries out its action when confirmed. confirm_dialog
// draws from copies, gathers the clicks in local flags and acts on them after drawing has
// finished. It then takes the action out, closes the dialog and passes the action to
// run_confirm_action, which changes App, the store or the window and usually reports with a toast.
// Labels and effects are picked by visiting the action variant, so a new action type does not
// compile until both visits handle it.
constexpr float kBodyWidth = 400, kMargin = 18;

// Wraps and measures all lines first, then draws them directly if they fit in max_h, or puts them
// in a scroll area of exactly that height.
void lines_area(Ui& ui, const Theme& th, const std::vector<std::string>& lines, float max_h) {
    std::vector<Galley> rows;
    float h = 0;
    for (const std::string& l : lines) {
        rows.push_back(
            layout_wrapped(ui.tk().fonts, l, text_style(TextStyle::Body), th.text, kBodyWidth));
        h += rows.back().size().y;
    }
    // Adds the gaps between rows: three rows of 20 with a spacing of 8 make 60 + 16 = 76. The
    // empty check matters because size() - 1 would wrap around. The spacing must already be set by
    // the caller.
    if (!rows.empty()) h += ui.spacing().y * static_cast<float>(rows.size() - 1);
    auto draw = [&](Ui& in) {
        for (const Galley& g : rows) in.galley(g);
    };
    if (h <= max_h) {
        ui.vertical(draw);
        return;
    }
    ui.child_sized({kBodyWidth, max_h}, Layout::top_down(), [&](Ui& box) {
        scroll_vertical(box, "tavro_confirm_lines", [&](Ui& in) {
            // Laid out again by the inner Ui instead of reusing the rows measured for kBodyWidth.
            for (const std::string& l : lines) in.label(l, text_style(TextStyle::Body), th.text);
        });
    });
}

}  // namespace

std::string_view confirm_label(const app::ConfirmAction& action, const Texts& tx) {
    return std::visit(
        Overload{
            [&](const app::confirm::EndSession&) { return tx[tx::kPullBack]; },
            [&](const app::confirm::Notice&) { return tx[tx::kClose]; },
            [&](const app::confirm::QuitApp&) { return tx[tx::kClose]; },
            [&](const app::confirm::RestartService&) { return tx[tx::kRestart]; },
            [&](const app::confirm::InstallUpdate&) { return tx[tx::kDownloadAndInstall]; },
            [&](const app::confirm::DeleteChatHistory&) { return tx[tx::kDelete]; },
            [&](const app::confirm::DeleteRecents&) { return tx[tx::kDelete]; },
        },
        action);
}

// An empty result tells confirm_dialog to leave the button out.
std::string_view cancel_label(const app::ConfirmAction& action, const Texts& tx) {
    if (std::holds_alternative<app::confirm::Notice>(action)) return {};
    return tx[tx::kDismiss];
}

// Takes the action by value because handlers may move parts out of it, as the update's release is.
void run_confirm_action(app::App& app, ShellPort& port, app::ConfirmAction action, double now) {
    const Texts& tx = texts_for(app.lang);
    std::visit(
        Overload{
            [&](app::confirm::EndSession& a) {
                // The index was stored when the dialog was opened, so it is checked against the
                // list as it is now; a stale one past the end does nothing, not even a toast.
                if (a.index >= app.sessions.size()) return;
                // Taken before the erase, since the toast below still needs the name.
                std::string name = std::move(app.sessions[a.index].peer_name);
                app.sessions.erase(app.sessions.begin() + static_cast<std::ptrdiff_t>(a.index));
                // Keeps the selection on the same session after the list closes up. With index 1
                // removed, a selection of 3 becomes 2, one of 1 is cleared and one of 0 stays.
                if (app.selected_session) {
                    if (*app.selected_session == a.index)
                        app.selected_session.reset();
                    else if (*app.selected_session > a.index)
                        --*app.selected_session;
                }
                app::push_toast(app.toasts, name + " " + std::string(tx[tx::kSessionClosed]),
                                app::ToastKind::Info, now);
            },
            [&](app::confirm::Notice&) {},
            [&](app::confirm::QuitApp&) {
                // The flag is set and the network stopped before the window is asked to close, so
                // whatever reacts to the close finds both done.
                app.quit_confirmed = true;
                app::net_stop(app);
                port.close();
            },
            [&](app::confirm::RestartService&) {
                app::push_toast_text(app.toasts, tx[tx::kServiceRestarted], app::ToastKind::Info,
                                     now);
            },
            [&](app::confirm::InstallUpdate& a) {
                // Replacing the receiver closes an earlier download's: only the newest
                // result is taken.
                app::start_update_install(app, std::move(a.release));
            },
            [&](app::confirm::DeleteChatHistory&) {
                // Preview shows demo data over the user's own store: it never writes it.
                if (!app.preview) store_send(*app.store, store_cmd::ClearChat{});
                if (app.net) {
                    // Goes over pointers so that the slots are edited in place and not copied.
                    for (auto* slot : {&app.net->view_slot, &app.net->host_slot}) {
                        if (!*slot) continue;
                        // Lines with another status stay in the open chat.
                        std::erase_if((*slot)->lines,
                                      [](const app::ChatLine& l) { return l.status == 1; });
                        (*slot)->history.reset();  // read before the deletion: not to be shown
                    }
                }
                app::push_toast_text(app.toasts, tx[tx::kChatHistoryDeleted],
                                     app::ToastKind::Success, now);
            },
            [&](app::confirm::DeleteRecents&) {
                if (!app.preview) store_send(*app.store, store_cmd::ClearRecents{});
                // The list in memory is emptied in preview too; only the write to the store is
                // skipped there. It comes before order_recents, which then works on the empty
                // list.
                app.recents.clear();
                app::order_recents(app);
                app::push_toast_text(app.toasts, tx[tx::kRecentsDeleted], app::ToastKind::Success,
                                     now);
            },
        },
        action);
}

void confirm_dialog(app::App& app, ShellPort& port, const Theme& theme, double now) {
    if (!app.confirm) return;
    const Texts& tx = texts_for(app.lang);
    // Copied so that drawing does not depend on app.confirm staying as it is.
    const std::string title = app.confirm->title;
    const std::vector<std::string> lines = app.confirm->lines;
    const bool danger = app.confirm->danger;
    const auto mood = static_cast<std::uint8_t>(app.confirm->mood);
    const std::string_view yes = confirm_label(app.confirm->action, tx);
    const std::string_view no = cancel_label(app.confirm->action, tx);
    Toolkit& tk = port.toolkit();

    modal_layer(tk, "tavro_confirm_dim", at_alpha(kBlack, 0x5a));
    // Leaves 220 for the rest of the dialog and its surroundings, but at least 120 for the lines:
    // a height of 800 gives 580, one of 300 gives 120 and not 80.
    const float max_h = std::max(tk.screen_rect().height() - 220.0f, 120.0f);
    const AreaOptions o = dialog_window("tavro_confirm_window", theme, kBodyWidth, kMargin);
    bool confirmed = false, cancelled = false;
    // No key answers the dialog: Enter or Space on a focused button and Tab stay unheard.
    tk.focus.lock_keys();
    area(tk, o, [&](Ui& ui) {
        ui.set_min_size({kBodyWidth, 0});
        ui.set_spacing_y(8);
        // The window's title bar: the title alone, no close button.
        ui.label(title, semibold(15), theme.text);
        // The value is cast back to a mood only once kNoMascot is ruled out. Reduced motion passes
        // a fixed time, which holds the figure still.
        if (mood != kNoMascot) {
            const Rect row = ui.allocate({kBodyWidth, 92});
            draw_mascot(ui.painter(), Rect::from_center_size(row.center(), {84, 84}),
                        static_cast<MascotMood>(mood), theme.bg, theme.text_muted,
                        theme.reduce_motion ? 0.0 : now);
        }
        lines_area(ui, theme, lines, max_h);
        ui.add_space(4);
        // Filled from the right, so the confirming button, added first, is the outermost.
        ui.right_to_left([&](Ui& row) {
            if (app_button(row, theme, yes, kNoIcon,
                           danger ? ButtonKind::Danger : ButtonKind::Primary, true, 0, 34)
                    .clicked)
                confirmed = true;
            if (!no.empty() &&
                app_button(row, theme, no, kNoIcon, ButtonKind::Secondary, true, 0, 34).clicked)
                cancelled = true;
        });
    });
    if (confirmed) {
        // The order matters: the action is moved out before reset destroys it, and the dialog is
        // closed before the action runs, so a dialog opened by the action would not be wiped by
        // the reset.
        app::ConfirmAction action = std::move(app.confirm->action);
        app.confirm.reset();
        run_confirm_action(app, port, std::move(action), now);
    } else if (cancelled) {
        app.confirm.reset();
    }
}

}  // namespace tavro::ui
