#pragma once
// The Home page on headless frames: a real App (real store in a temporary home, the
// network thread's channels captured), an offscreen window on a fixed-step clock whose
// frames record their shapes, and the synthetic input the page's tests use.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/fixture.h"
#include "ui/art/theme.h"
#include "ui/host/offscreen.h"
#include "ui/pages/home.h"
#include "ui/pages/home_parts.h"

namespace tavro::test {

// Where the page stands in a 1280 x 800 window: right of the collapsed rail, below the
// page header, inside the central panel's margins.
inline ui::Rect page_rect(float w, float h) {
    return {{68 + 24, 14 + 56}, {w - 24, h - 10}};
}

class HomeTest : public AppTest {
  public:
    // Real mode with the relay online.
    app::App& real(bool online = true) {
        app::App& a = make();
        if (online) a.net->relay = RelayStatus{RelayState::Online, "123456789"};
        a.own_id = 123456789;
        (void)sent();  // what start-up sent
        return a;
    }
    app::App& preview() {
        LaunchOptions o;
        o.demo = true;
        return make(o);
    }

    void window(float w, float h) {
        o.emplace(w, h);
        shared = nullptr;
    }
    // A window kept by the caller (pictures reuse one per size: its fonts stay baked).
    void use_window(ui::OffscreenUi& w) { shared = &w; }
    ui::OffscreenUi& ui() {
        if (shared) return *shared;
        if (!o) window(1280, 800);
        return *o;
    }
    ui::Theme theme() const { return ui::make_theme(dark, reduce, nullptr, nullptr); }

    // One frame of the page alone, in the page's place; its shapes land in `log`.
    void draw() {
        themed_frame([&](ui::Ui& root, const ui::Theme& th) {
            ui::OffscreenUi& w = ui();
            root.painter().rect_fill(root.max_rect(), {}, th.bg);
            root.painter().rect_fill({{0, 0}, {68, w.height()}}, {}, th.surface);
            root.child_rect(page_rect(w.width(), w.height()), ui::Layout::top_down(),
                            [&](ui::Ui& page) { ui::home_view(*app, gui, page, th, w.time); });
        });
    }
    // One frame of the page's content alone (no scroll area), `w` wide from (20, 20).
    void draw_page(float w) {
        themed_frame([&](ui::Ui& root, const ui::Theme& th) {
            const Texts& tx = texts_for(app->lang);
            root.child_rect(
                {{20, 20}, {20 + w, ui().height()}}, ui::Layout::top_down(),
                [&](ui::Ui& page) { ui::home_page(page, *app, gui, th, tx, ui().time); });
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) draw();
    }
    // Frames until the page is still (at most 40).
    void settle() {
        for (int i = 0; i < 40; ++i) {
            draw();
            if (!ui().tk.repaint_wanted() && !ui().tk.fonts.needs_build(1) && !ui().input.pending())
                break;
        }
    }

    // Shapes of the last frame.
    std::vector<const ui::Shape*> texts(std::string_view text) const {
        std::vector<const ui::Shape*> out;
        for (const ui::Shape& s : log)
            if (s.kind == ui::Shape::Kind::Text && s.text == text) out.push_back(&s);
        return out;
    }
    bool shows(std::string_view text) const { return !texts(text).empty(); }
    // The boxes of the text fields (38 high, radius 10), in drawing order.
    std::vector<ui::Rect> field_boxes() const {
        std::vector<ui::Rect> out;
        for (const ui::Shape& s : log)
            if (s.kind == ui::Shape::Kind::Rect && s.rect.height() == 38 &&
                s.rounding == ui::Rounding::same(10))
                out.push_back(s.rect);
        return out;
    }
    // The first rectangle of that size painted in the last frame.
    std::optional<ui::Rect> rect_sized(float w, float h) const {
        for (const ui::Shape& s : log)
            if (s.kind == ui::Shape::Kind::Rect && s.rect.width() == w && s.rect.height() == h)
                return s.rect;
        return std::nullopt;
    }
    std::optional<ui::Rect> text_rect(std::string_view text) const {
        auto t = texts(text);
        if (t.empty()) return std::nullopt;
        // Text shapes carry their top-left corner; the size is the font's row.
        return ui::Rect::from_min_size(t.front()->points[0], {1, t.front()->font.size});
    }

    void click(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
        ui().move_to(p);
        ui().press(p, b);
        ui().release(p, b);
    }
    // Focus moves to a widget the way a request does; the edit takes it in the next frame.
    void focus(ui::Id id) {
        ui().tk.focus.request(id);
        frames(2);
    }
    void paste(const std::string& text) {
        ui().input.push(ui::PasteEvent{text});
        ui().input.push(ui::KeyEvent{ui::Key::V, ui::Key::V, false, false, {true}});
    }
    void copy() {
        ui().input.push(ui::CopyEvent{});
        ui().input.push(ui::KeyEvent{ui::Key::C, ui::Key::C, false, false, {true}});
    }
    void cut() {
        ui().input.push(ui::CutEvent{});
        ui().input.push(ui::KeyEvent{ui::Key::X, ui::Key::X, false, false, {true}});
    }
    void enter() { ui().tap_key(ui::Key::Enter); }

    std::string clipboard() {
        ImGui::SetCurrentContext(ui().context());
        const char* t = ImGui::GetClipboardText();
        return t ? t : "";
    }
    void set_clipboard(const std::string& text) {
        ImGui::SetCurrentContext(ui().context());
        ImGui::SetClipboardText(text.c_str());
    }

    std::optional<ui::OffscreenUi> o;
    ui::OffscreenUi* shared = nullptr;

  private:
    // A frame in the theme of the test, recorded into `log`, the core's clock at its time.
    void themed_frame(const std::function<void(ui::Ui&, const ui::Theme&)>& body) {
        ui::OffscreenUi& w = ui();
        const ui::Theme th = theme();
        styles.apply(w.tk, th);
        w.tk.shape_log = &log;
        log.clear();
        gui.time = w.time;
        w.frame([&](ui::Ui& root) { body(root, th); });
    }

  public:
    ui::StyleBook styles;
    ui::ShapeLog log;
    bool dark = true, reduce = false;
};

// The commands of one kind among those sent.
template <class T>
std::vector<T> of_kind(const std::vector<NetCmd>& cmds) {
    std::vector<T> out;
    for (const NetCmd& c : cmds)
        if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
    return out;
}

}  // namespace tavro::test
