#pragma once
// The button rows above a session's screen on the Sessions page (the header of a real
// viewer session, the toolbar of a live preview session), the small chip both use, and
// the pieces the two status rows share. The rows act at once only on the window and the
// page; what concerns the session goes into request flags the page applies after drawing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/gui_port.h"
#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// What the cards and the header ask of the Sessions page, applied after drawing.
struct SessionRequests {
    bool remote_only = false;
    bool chat = false;
    std::optional<std::uint32_t> pull_back;  // the sid to end
};

// The text in semibold 11.5 on a 20-high pill of the text's width + 18 (+ 12 with the
// dot), taken from the current row.
Response info_chip(Ui& ui, std::string_view text, Rgba color, bool dot);

struct HeaderPeer {
    std::string_view name;
    std::uint32_t id = 0;
    std::uint32_t sid = 0;
    bool control = false;
};

// Who the peer is, whether this side controls it, and Full screen, Remote screen only,
// Chat and Pull back, in a row that wraps.
void session_header(Ui& ui, const Theme& th, const Texts& tx, app::GuiPort& gui,
                    const HeaderPeer& peer, SessionRequests& req);

// The toolbar of a live preview session; true when Pull back was clicked.
bool session_toolbar(Ui& ui, const Theme& th, const Texts& tx, app::GuiPort& gui, app::App& app,
                     double now);

// Turns full screen on when the window is not in it (or cannot say), off when it is.
void toggle_fullscreen(app::GuiPort& gui);

// The name of a quality setting; 3 and anything larger is "Low bandwidth".
std::string_view quality_name(const Texts& tx, std::uint64_t quality);

// The shield with a tick of the status rows, centred on `c`, stroked 1.275.
void paint_ink_badge(const Painter& p, Vec2 c, Rgba color);

// A 32-bit float in its shortest exact decimal form, never with an exponent (30, 29.5,
// 12.345).
std::string shortest_decimal(float v);

// The height of a session's screen: the room left less the space and the 38-high status
// row below it (the space is 8 plus the region's item spacing), at least 180.
float session_screen_height(const Ui& ui);

// The peer's name as the status rows show it: the name, or the grouped ID when it is blank.
std::string session_peer_name(std::string_view name, std::uint32_t id);

// A frame around cards of the page, as wide as the room: fill Theme.surface, a 1-point
// Theme.border outline inside it.
struct CardLook {
    float margin = 8;
    float radius = 12;
};
Rect session_card(Ui& ui, const Theme& th, CardLook look, const std::function<void(Ui&)>& content);

}  // namespace tavro::ui
