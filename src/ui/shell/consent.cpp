// The consent dialog.
#include "ui/shell/consent.h"

#include <cmath>

#include "common/text.h"
#include "ui/art/icons.h"
#include "ui/art/mascot.h"
#include "ui/shell/dialog_window.h"
#include "ui/toolkit/area.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/choice_rows.h"

namespace tavro::ui {

namespace {

// Asks whether a waiting peer may connect and passes the answer to app::answer_consent. Each frame
// copies app.incoming into a Choices, lets body edit that copy, and writes the editable choices
// back before any answer is given. The time of the first showing drives both the countdown and the
// delay before Allow takes effect. A request that runs out of time is refused unless an effective
// Allow arrives in that same frame.
constexpr float kBodyWidth = 440, kMargin = 20;

// The widgets' working copy for one frame. view_only and allow_files go back to the request; the
// other fields are just shown or used to restrict the choice.
struct Choices {
    std::string peer_name;
    std::optional<std::string> code;
    std::optional<std::uint32_t> peer_id;
    bool view_only = true, peer_view_only = false, allow_files = false;
};

enum class Answer { None, Reject, Accept };

// The code with a blank between its characters.
std::string spaced(std::string_view code) {
    // Steps by whole code points, so a character of several bytes is not split: "1234" becomes "1
    // 2 3 4". The loop relies on next_code_point moving pos forward.
    std::string out;
    std::size_t pos = 0;
    while (pos < code.size()) {
        const std::size_t start = pos;
        next_code_point(code, pos);
        if (!out.empty()) out += ' ';
        out.append(code.substr(start, pos - start));
    }
    return out;
}

void header(Ui& ui, const Theme& th, const Texts& tx, const Choices& c, bool has_link, double now) {
    ui.horizontal([&](Ui& row) {
        const Rect cell = row.allocate({80, 72});
        draw_mascot(row.painter(), Rect::from_center_size(cell.center(), {70, 70}),
                    MascotMood::Reaching, th.bg, th.text_muted, th.reduce_motion ? 0.0 : now);
        row.add_space(18);  // the reaching arm goes beyond the cell; keep it off the text
        row.vertical([&](Ui& col) {
            col.label(tx[tx::kArmReachingOut], bold(19), th.text);
            std::string who = c.peer_name;
            // The id is optional; without one the name is followed directly by the request text.
            if (c.peer_id) who += " \xC2\xB7 " + app::format_peer_id(*c.peer_id);
            who += ' ';
            who += tx[tx::kWantsToConnect];
            col.label(who, proportional(13.5f), th.text);
            col.label(tx[tx::kNameNotVerified], proportional(11.5f), th.text_muted);
            if (has_link)
                col.label(tx[c.peer_view_only ? tx::kWantsToView : tx::kWantsToViewAndControl],
                          semibold(13), th.text);
        });
    });
}

void body(Ui& ui, const Theme& th, const Texts& tx, Choices& c, bool has_link, double now,
          double seconds_left, bool first_frame, bool& reject, bool& accept) {
    ui.set_min_size({kBodyWidth, 0});
    ui.set_spacing_y(10);
    header(ui, th, tx, c, has_link, now);
    if (c.code) {
        ui.centered_column([&](Ui& col) {
            section_label(col, th.text_muted, tx[tx::kRequestWithoutPassword]);
            col.label(spaced(*c.code), monospace(40), th.text, false);
            col.label(tx[tx::kCodeMustMatch], proportional(12.5f), th.text_muted, false);
        });
    }
    separator_line(ui, th.border);
    section_label(ui, th.text_muted, tx[tx::kWhatMayTheyDo]);
    // A peer that asked for viewing only forces this option and disables the other, without
    // altering c.view_only. The value is read before the clicks below, so a new choice shows its
    // mark on the next frame.
    const bool view = c.view_only || c.peer_view_only;
    if (radio_row(ui, th, view, tx[tx::kViewOnlyEyesOpen], true).clicked) c.view_only = true;
    if (radio_row(ui, th, !view, tx[tx::kLetThemControl], !c.peer_view_only).clicked)
        c.view_only = false;
    if (!has_link) {
        // Required by checkbox_row but not used: the new value arrives through c.allow_files.
        bool changed = false;
        checkbox_row(ui, th, c.allow_files, true, tx[tx::kAllowFileExchange], changed);
    }
    ui.label(consent_countdown_text(tx, seconds_left), proportional(12.5f), th.text_muted);
    icon_note(ui, th, static_cast<std::uint8_t>(Icon::Warning), th.warn, tx[tx::kRejectIfPhoned]);
    ui.right_to_left([&](Ui& row) {
        if (app_button(row, th, tx[tx::kAllow], kNoIcon, ButtonKind::Primary, true, 0, 36).clicked)
            accept = true;
        const Response r =
            app_button(row, th, tx[tx::kReject], kNoIcon, ButtonKind::Secondary, true, 0, 36);
        if (r.clicked) reject = true;
        // Reject gets the focus, so a key pressed by reflex does not allow the peer. Asked for on
        // the first frame alone, as repeating it would pull the focus back whenever the user moved
        // it.
        if (first_frame) row.tk().focus.request(r.id);
    });
}

}  // namespace

std::string consent_countdown_text(const Texts& tx, double seconds_left) {
    // Rounded up, so 14.2 shows as 15 and 0 appears only when the time is really over; negative
    // values count as 0.
    const double s = std::ceil(std::max(seconds_left, 0.0));
    char num[32];
    std::snprintf(num, sizeof num, "%.0f", s);
    std::string out(tx[tx::kCountdownBefore]);
    out += ' ';
    out += num;
    out += ' ';
    out += tx[tx::kCountdownAfter];
    return out;
}

void consent_dialog(app::App& app, ShellPort& port, const Theme& theme, double now) {
    const Texts& tx = texts_for(app.lang);
    if (!app.incoming) return;
    app::IncomingRequest& req = *app.incoming;
    bool first_frame = false;
    // A negative value means not shown yet. The clock therefore starts when the dialog first
    // appears, not when the request arrived.
    if (req.first_shown < 0) {
        req.first_shown = now;
        first_frame = true;
    }
    // With a timeout of 30, first shown at 100 and now 112.5, 17.5 s are left and the text reads
    // 18.
    const double left = std::max(req.timeout - (now - req.first_shown), 0.0);
    Toolkit& tk = port.toolkit();
    // Without input there might be no further frame, and both the countdown and the timeout are
    // handled only while frames are drawn.
    tk.request_repaint_after(0.2);

    Choices c;
    c.peer_name = req.peer_name;
    c.code = req.note;
    c.peer_id = req.peer_id;
    c.view_only = req.view_only != 0;
    c.peer_view_only = req.peer_view_only != 0;
    c.allow_files = req.allow_files != 0;
    const bool has_link = app.net.has_value();
    // Until this holds, a click on Allow is dropped and the dialog stays open; Reject works from
    // the start.
    const bool armed = now - req.first_shown >= kAllowArmSeconds;

    modal_layer(tk, "tavro_consent_dim", at_alpha(kBlack, 120));
    const AreaOptions o = dialog_window("tavro_consent_window", theme, kBodyWidth, kMargin);
    bool reject = false, accept = false;
    area(tk, o,
         [&](Ui& ui) { body(ui, theme, tx, c, has_link, now, left, first_frame, reject, accept); });
    // Written back on every frame, since Choices is rebuilt from the request on the next one, and
    // before answer_consent, so the request holds the current choices when it is answered.
    if (app.incoming) {
        app.incoming->view_only = c.view_only ? 1 : 0;
        app.incoming->allow_files = c.allow_files ? 1 : 0;
    }
    if (accept && !armed) accept = false;  // not on screen long enough to be read
    Answer answer = accept ? Answer::Accept : reject ? Answer::Reject : Answer::None;
    if (left <= 0) {
        // Time is up: anything but an Allow that took effect in this frame counts as a refusal.
        app::answer_consent(app, answer == Answer::Accept, now);
    } else if (answer == Answer::None && tk.input().key_pressed(Key::Escape)) {
        // Escape refuses, but only in a frame without a button answer, which takes precedence.
        app::answer_consent(app, false, now);
    } else if (answer != Answer::None) {
        app::answer_consent(app, answer == Answer::Accept, now);
    }
}

}  // namespace tavro::ui
