#pragma once
// The cards of the Home page and the outgoing-connection card, and the pure rules behind
// them (layout split, tip rotation, column fitting, ages, the connect form's disabled
// reason and clipboard filtering, the outgoing stage). Shared by the page's files and
// their tests; the page itself is home_view in home.h.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/gui_port.h"
#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/input.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// ---- the page ----

inline constexpr float kHomeWideFrom = 920;  // narrower than this: the top cards stack
inline constexpr float kTopCardHeight = 396;
inline constexpr float kTopCardContent = 358;

// The home card frame: margin 18 inside a 1-point stroke.
FrameStyle home_card_style(const Theme& th);
// Width of each top card in the wide layout.
float home_column_width(float page_width);

struct TipShown {
    std::size_t entry = 0;   // text table entry
    std::uint8_t alpha = 0;  // of the tip text
};
TipShown tip_at(double gui_time, bool reduce_motion);

void home_page(Ui& ui, app::App& app, app::GuiPort& gui, const Theme& th, const Texts& tx,
               double now);

// ---- this computer ----

inline constexpr std::string_view kPasswordMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
inline constexpr std::string_view kNoId = "\u2014 \u2014 \u2014";

void this_computer_card_frame(Ui& ui, app::App& app, const Theme& th, const Texts& tx, double now);

// ---- connect form ----

// Why "Reach out" is disabled: an entry of 248..251; none when it is enabled.
std::optional<std::size_t> connect_disabled_reason(const app::App& app);
// The name an attempt on `peer` shows: the first recent connection's name (also when
// empty), else the grouped ID.
std::string pending_peer_name(const app::App& app, std::uint32_t peer);

// The clipboard events the form takes out of a frame's events before its entries are
// drawn. `focused` and `target` are entry numbers (1 ID, 2 password, 0 none).
struct TakenClipboard {
    bool copy = false, cut = false;
    std::optional<std::string> paste;  // text of the last paste taken
};
TakenClipboard take_clipboard_events(std::vector<InputEvent>& events, int focused, int target);
// The ASCII digits of `text`, at most `limit` of them.
std::string leading_digits(std::string_view text, std::size_t limit);

void connect_card_frame(Ui& ui, app::App& app, app::GuiPort& gui, const Theme& th, const Texts& tx);

// ---- recent connections ----

struct RecentColumns {
    bool last_seen = false;
    float name_width = 0;
};
// The columns a table of content width `w` shows.
RecentColumns fit_recent_columns(float w);
// "just now", "5 min ago", ... for an age of `d` seconds (negative: in the future).
std::string recent_age_text(const Texts& tx, std::int64_t d);

// Content of the recents card, `width` wide.
void recents_table(Ui& ui, app::App& app, const Theme& th, const Texts& tx, double now,
                   float width);

// ---- outgoing connection ----

// What the card shows of an attempt in this frame.
struct OutgoingView {
    int stage = 0;       // 0..3
    float progress = 0;  // 0..1
    bool real = false;   // a network link exists
    std::string peer_name;
    std::uint32_t peer_id = 0;
    std::optional<std::string> sas;
    std::string relay_host;
    double time = 0;
};
OutgoingView outgoing_view(const app::PendingConnect& pc, bool real, std::string_view relay_host,
                           double now);
// How far the arm reaches: min(1.25 progress, 1).
float arm_reach(float progress);

// Draws the card; true when its cancel button was pressed.
bool outgoing_card(Ui& ui, const Theme& th, const Texts& tx, const OutgoingView& v);
// Pulls the attempt back: removes it, tells the network thread (or marks the link so the
// core closes it once its id arrives) and says so in a toast.
void cancel_outgoing(app::App& app, const Texts& tx, double now);

// ---- shared pieces ----

// The system clipboard, through the toolkit.
void write_clipboard_text(const std::string& text);
std::string read_clipboard_text();

}  // namespace tavro::ui
