#pragma once
// Three rows of controls around the pages: the page header (title, subtitle and the
// day/night switch), the host banner while a peer views or controls this computer (with
// "Pull back"), and the remote toolbar of remote-screen-only mode (peer, pin, Chat, Back
// to window, Pull back). Each draws and reports its clicks; the caller applies them.
#include <string_view>

#include "app/page.h"
#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/toolkit/text_layout.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// The page's title in the rail's words (Transfer reads "Files").
std::string_view page_title_text(Page page, const Texts& tx);

// Title and subtitle at the left, the theme switch at the right; the switch flips `dark`.
void page_header(Ui& ui, const Theme& th, const Texts& tx, Page page, std::string_view subtitle,
                 bool& dark);

// The host banner's label, `peer_name` followed by `tail` (" {connected} — {phrase}"), in
// one row of at most `max_width`: a name too long is cut with "…" so the phrase still
// shows whole; only when the phrase alone does not fit is the whole row cut.
Galley host_banner_label(Fonts& fonts, std::string_view peer_name, std::string_view tail,
                         Rgba color, float max_width);

// The dot, "{name} {connected} — {phrase}" fitted beside "Pull back", and the button;
// true when that was clicked.
bool host_banner(Ui& ui, const Theme& th, const Texts& tx, std::string_view peer_name,
                 std::string_view phrase);

struct ToolbarClicks {
    bool pin = false, chat = false, back = false, pull_back = false;
};

void remote_toolbar(Ui& ui, const Theme& th, const Texts& tx, std::string_view peer_label,
                    bool pinned, ToolbarClicks& out);

}  // namespace tavro::ui
