// The gallery as a GUI application: a state machine over variants and passes that
// drives the window through its real input path and its real capture.
#include "run.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <filesystem>
#include <optional>

#include "app/texts.h"
#include "sheet.h"
#include "ui/art/silhouette.h"
#include "ui/art/theme.h"
#include "ui/host/host.h"

namespace tavro::gallery {

namespace {

// One look of the gallery; name becomes the middle of the picture's file name.
struct Variant {
    bool dark;
    Lang lang;
    const char* name;
};
// The order is the order of drawing. Both night entries come first, so ui() has to apply the
// styles only twice in a run.
constexpr Variant kVariants[] = {{true, Lang::En, "night-en"},
                                 {true, Lang::Tr, "night-tr"},
                                 {false, Lang::En, "day-en"},
                                 {false, Lang::Tr, "day-tr"}};

// SDL copies the event into its queue, so the pointer moves when the event loop next reads it, not
// in the frame being drawn. Fractions of a point are cut off.
void push_motion(ui::Vec2 p) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = static_cast<int>(p.x);
    ev.motion.y = static_cast<int>(p.y);
    SDL_PushEvent(&ev);
}

// Each press sent by next_pass() is paired with a release in step(); without it the button would
// stay down in later passes.
void push_button(ui::Vec2 p, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.button.x = static_cast<int>(p.x);
    ev.button.y = static_cast<int>(p.y);
    SDL_PushEvent(&ev);
}

// Copies one cell, given in points, between two captures of equal size; on a size mismatch the
// target stays as it was. Edges are rounded outwards so that no partly covered pixel is lost: at
// 1.5 pixels per point, 11 to 21 becomes 16 to 32.
void copy_rect(const RgbaImage& from, RgbaImage& to, const ui::Rect& r, float ppp) {
    if (from.width != to.width || from.height != to.height) return;
    const int x0 = std::clamp(static_cast<int>(std::floor(r.min.x * ppp)), 0, to.width);
    const int y0 = std::clamp(static_cast<int>(std::floor(r.min.y * ppp)), 0, to.height);
    const int x1 = std::clamp(static_cast<int>(std::ceil(r.max.x * ppp)), 0, to.width);
    const int y1 = std::clamp(static_cast<int>(std::ceil(r.max.y * ppp)), 0, to.height);
    for (int y = y0; y < y1; ++y)
        std::copy_n(&from.pixels[(static_cast<std::size_t>(y) * from.width + x0) * 4],
                    static_cast<std::size_t>(x1 - x0) * 4,
                    &to.pixels[(static_cast<std::size_t>(y) * to.width + x0) * 4]);
}

// Draws one page of one variant per frame and lets step() decide what to capture. A page is first
// captured at rest, then once per pass, and the cells of each pass are pasted into the resting
// picture. The results go into run()'s own variables, which must outlive the app.
class GalleryApp final : public ui::GuiApp {
  public:
    GalleryApp(ui::Frame& f, Options opts, std::vector<std::string>& written, std::string& error)
        : opts_(std::move(opts)), written_(written), error_(error) {
        // A blinking cursor would make the focused field depend on the moment of capture.
        ImGui::GetIO().ConfigInputTextCursorBlink = false;
        const auto mask = ui::rasterize_mascot_mask(64);
        // White pixels with the mask in alpha let the sheet tint the picture in any colour. If
        // loading fails, mask_ stays null and the sheet leaves it out.
        RgbaImage img(64, 64);
        for (std::size_t i = 0; i < mask.size(); ++i) {
            img.pixels[i * 4] = img.pixels[i * 4 + 1] = img.pixels[i * 4 + 2] = 255;
            img.pixels[i * 4 + 3] = mask[i];
        }
        if (auto t = f.load_texture("mascot_mask", img)) mask_ = t->id;
    }

    void ui(ui::Frame& f) override {
        if (phase_ == Phase::Done) return;  // the window is closing
        ui::Toolkit& tk = f.toolkit();
        // variant_ counts pairs of look and page: with two pages, 3 is night-tr, second page.
        const Variant& v = kVariants[variant_ / Sheet::kPages];
        const int page = static_cast<int>(variant_ % Sheet::kPages);
        const ui::Theme th = ui::make_theme(v.dark, true, nullptr, nullptr);
        // applied_ starts at 2, which equals neither 0 nor 1, so the first frame always applies
        // the styles.
        if (applied_ != static_cast<int>(v.dark)) {
            styles_.apply(tk, th);
            applied_ = v.dark;
        }
        // Focus is asked for again on each frame of a pass, before drawing, but not while the
        // resting picture is taken, which must show none.
        const bool in_pass =
            pass_ < passes_.size() && phase_ != Phase::Settle && phase_ != Phase::WaitBase;
        if (in_pass && passes_[pass_].focus) tk.focus.request(passes_[pass_].focus->focus_id);
        const auto& vp = f.viewport();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({vp.inner_width, vp.inner_height});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::Begin("tavro_gallery", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
        // Begin has already used the padding; popping here keeps the zero away from the widgets
        // inside.
        ImGui::PopStyleVar();
        {
            ui::Ui root = ui::Ui::root(tk);
            sheet_.draw(root, page, th, texts_for(v.lang), mask_);
        }
        ImGui::End();
        // This must follow the drawing, because it plans passes from the cells draw() has just
        // recorded. The repaint request keeps frames coming without user input, as the phases
        // advance only by frames.
        step(f);
        f.request_repaint();
    }

  private:
    enum class Phase { Settle, WaitBase, Prepare, WaitPass, WaitPassImage, Done };

    void step(ui::Frame& f) {
        ++frames_;
        if (++total_frames_ > 4000) {  // a capture that never comes must not keep us open
            error_ = "gallery: no picture arrived";
            f.close();
            phase_ = Phase::Done;
            return;
        }
        switch (phase_) {
            case Phase::Settle:
                // Frames one and two are let pass, so the capture is asked for on the third, after
                // the new page and queued input have had time to show.
                if (frames_ < 3) return;
                phase_ = Phase::WaitBase;
                f.screenshot([this](RgbaImage img) { base_ = std::move(img); });
                return;
            case Phase::WaitBase:
                // The capture arrives through the callback on some later frame; the optional is
                // both the storage and the signal.
                if (!base_) return;
                composite_ = *base_;
                base_.reset();
                passes_ = plan_passes(sheet_.cells());
                pass_ = 0;
                next_pass(f);
                return;
            case Phase::Prepare:
                return;
            case Phase::WaitPass:
                if (frames_ < 3) return;
                phase_ = Phase::WaitPassImage;
                f.screenshot([this](RgbaImage img) { shot_ = std::move(img); });
                return;
            case Phase::WaitPassImage: {
                if (!shot_) return;
                const Pass& p = passes_[pass_];
                // One capture can serve two cells, since pointer and focus may sit on different
                // widgets.
                for (const Cell* c : {p.pointer, p.focus})
                    if (c) copy_rect(*shot_, composite_, c->rect, f.pixels_per_point());
                shot_.reset();
                // The release lands at {1, 1}, in the sheet's empty 16 point margin and away from
                // the pressed widget. The motion and the cleared focus then leave nothing over for
                // the next pass.
                if (p.pointer && p.pointer->kind == PassKind::Press) push_button({1, 1}, false);
                push_motion({1, 1});
                f.toolkit().focus.clear();
                ++pass_;
                next_pass(f);
                return;
            }
            case Phase::Done:
                return;
        }
    }

    // Starts pass pass_, or writes the page once none is left. A page without cells comes straight
    // here, and its resting picture is the result.
    void next_pass(ui::Frame& f) {
        frames_ = 0;
        if (pass_ < passes_.size()) {
            if (const Cell* c = passes_[pass_].pointer) {
                push_motion(c->point);
                if (c->kind == PassKind::Press) {
                    push_button(c->point, true);
                    push_motion({c->point.x + 1, c->point.y});
                }
            }
            phase_ = Phase::WaitPass;
            return;
        }
        const char* page = variant_ % Sheet::kPages == 0 ? "controls" : "graphics";
        const std::string path = (std::filesystem::path(opts_.out_dir) /
                                  (std::string("gallery-") +
                                   kVariants[variant_ / Sheet::kPages].name + "-" + page + ".png"))
                                     .string();
        if (auto st = write_png(path, composite_); !st)
            error_ = st.error();
        else
            written_.push_back(path);
        // The increment comes first, so it happens on an error too; an error from write_png ends
        // the run without trying the remaining pages.
        if (++variant_ == std::size(kVariants) * Sheet::kPages || !error_.empty()) {
            phase_ = Phase::Done;
            f.close();
            return;
        }
        phase_ = Phase::Settle;
    }

    Options opts_;
    std::vector<std::string>& written_;
    std::string& error_;
    ui::StyleBook styles_;
    int applied_ = 2;
    Sheet sheet_;
    std::vector<Pass> passes_;
    ui::TextureRef mask_ = nullptr;
    std::size_t variant_ = 0, pass_ = 0;
    Phase phase_ = Phase::Settle;
    int frames_ = 0, total_frames_ = 0;
    std::optional<RgbaImage> base_, shot_;
    RgbaImage composite_;
};

}  // namespace

Result<std::vector<std::string>> run(const Options& opts) {
    // Taking the error code keeps create_directories from throwing out of run().
    std::error_code ec;
    std::filesystem::create_directories(opts.out_dir, ec);
    ui::HostOptions host;
    host.kind = opts.kind;
    host.force_soft = opts.force_soft;
    host.title = "Tavro gallery";
    host.inner_size = std::make_pair(Sheet::kWidth, Sheet::kHeight);
    host.min_size = {320, 240};
    std::vector<std::string> written;
    std::string error;
    auto st = ui::run_gui(
        host, [&](ui::Frame& f) { return std::make_unique<GalleryApp>(f, opts, written, error); });
    // A failure of the window itself is reported before one of the gallery. Either way the paths
    // already written are not returned.
    if (!st) return err(st.error());
    if (!error.empty()) return err(error);
    return written;
}

}  // namespace tavro::gallery
