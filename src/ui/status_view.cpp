/*
 * Draws the application state as lines of text in one ImGui window that covers the whole viewport,
 * rebuilt on each call. It reads the App directly and changes little there: the record of the
 * applied theme and the expiry of toasts. The host and viewer sessions are reached through the
 * optional network state, so without it both count as absent. The remote picture comes last
 * because it is scaled to the space the text leaves.
 */
#include "ui/status_view.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/fonts.h"
#include "ui/texts.h"

namespace tavro::ui {

namespace {

// Passes the end explicitly because a string_view need not end in a null. The unformatted call
// prints a percent sign in a name or chat line as it stands.
void text(std::string_view s) {
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
}

void heading(Frame& f, std::string_view s) {
    ImGui::Spacing();
    ImGui::PushFont(f.font(TextStyle::Heading));
    text(s);
    ImGui::PopFont();
}

// "name · grouped ID", or the grouped ID alone when the name is empty or is that ID.
std::string peer_label(const std::string& name, std::uint32_t id) {
    const std::string grouped = app::format_peer_id(id);
    if (name.empty() || name == grouped) return grouped;
    return name + " · " + grouped;
}

std::string relay_line(const app::App& app, const Texts& t) {
    if (!app.net) return "—";  // preview: no link
    switch (app.net->relay.state) {
        case RelayState::Connecting:
            return std::string(t[242]);
        case RelayState::Online:
            return std::string(t[275]);
        case RelayState::Offline:
            return std::string(t[243]) + " " + app.net->relay.text;
    }
    return {};
}

void chat_lines(const app::ChatSession& s) {
    // Shows the last six lines: with 10 lines it starts at index 4. The size is tested first
    // because the unsigned subtraction would wrap on a shorter list.
    const std::size_t from = s.lines.size() > 6 ? s.lines.size() - 6 : 0;
    for (std::size_t i = from; i < s.lines.size(); ++i) {
        const app::ChatLine& l = s.lines[i];
        text((l.out ? "> " : "< ") + l.clock + "  " + l.text);
    }
}

void remote_screen(const app::ViewerState& v) {
    // A zero width or height would divide by zero in the scale below.
    if (!v.texture || !*v.texture || v.width == 0 || v.height == 0) return;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (avail.x <= 1 || avail.y <= 1) return;
    // The smaller ratio keeps the proportions and fits both sides: 1920 x 1080 in 960 x 800 gives
    // 0.5, so 960 x 540. A small picture is enlarged.
    const float scale = std::min(avail.x / v.width, avail.y / v.height);
    ImGui::Image(v.texture->toolkit_id(), ImVec2(v.width * scale, v.height * scale));
}

}  // namespace

void draw_status_view(app::App& app, Frame& f) {
    const Texts& t = texts_for(app.lang);
    const ViewportInfo& vp = f.viewport();
    // The ImGui style is set only when the wanted theme differs from the one recorded. A recorded
    // value other than 0 or 1 forces it to be set.
    if (app.applied_dark != (app.dark ? 1 : 0)) {
        if (app.dark)
            ImGui::StyleColorsDark();
        else
            ImGui::StyleColorsLight();
        app.applied_dark = app.dark ? 1 : 0;
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(vp.inner_width, vp.inner_height));
    ImGui::Begin("##tavro_status", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);

    heading(f, t[97]);  // This computer
    text(std::string(t[99]) + ": " +
         (app.own_id ? app::format_peer_id(*app.own_id) : std::string("— — —")));
    text(std::string(t[150]) + ": " + relay_line(app, t));
    // The password stays masked, as on the this-computer card while it is hidden.
    text(std::string(t[86]) + ": " + (app.otp_shown ? app.otp : std::string("•••••••")));

    heading(f, t[123]);  // Sessions
    // Null without network state or an occupied slot. A non-null view therefore implies that
    // app.net exists, which the viewer accesses below rely on.
    const app::ChatSession* host = app.net && app.net->host_slot ? &*app.net->host_slot : nullptr;
    const app::ChatSession* view = app.net && app.net->view_slot ? &*app.net->view_slot : nullptr;
    if (!host && !view) text(t[134]);
    if (host) {
        text(host->peer_name + " " + std::string(t[host->control ? 277 : 276]));
        chat_lines(*host);
    }
    if (view) {
        text(peer_label(view->peer_name, view->peer_id) + " · " +
             std::to_string(app.net->viewer.width) + "×" + std::to_string(app.net->viewer.height));
        chat_lines(*view);
    }
    if (app.incoming) {
        heading(f, t[59]);  // An arm is reaching out
        text(app.incoming->peer_name + " " + std::string(t[61]) +
             (app.incoming->note ? "  [" + *app.incoming->note + "]" : std::string()));
    }

    if (!app.recents.empty()) {
        heading(f, t[96]);  // Recent connections
        for (std::size_t i : app.recents_order) {
            // The order list holds indexes into recents; one past the end is skipped.
            if (i >= app.recents.size()) continue;
            const AppRecent& r = app.recents[i];
            text(peer_label(r.name, r.id) + (r.online ? " · " + std::string(t[275]) : ""));
        }
    }

    app::expire_toasts(app.toasts, app.now);
    if (!app.toasts.empty()) {
        ImGui::Spacing();
        for (const app::Toast& toast : app.toasts) text(toast.text);
        f.request_repaint_after(std::chrono::milliseconds(50));
    }

    if (view) {
        ImGui::Spacing();
        remote_screen(app.net->viewer);
    }
    // ImGui requires End for every Begin, so nothing in between may return early.
    ImGui::End();
}

}  // namespace tavro::ui
