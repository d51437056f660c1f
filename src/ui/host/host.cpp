/*
 * Runs the desktop window: run_gui sets up SDL, ImGui, the renderer and the application, then
 * sleeps in a loop until an event or a planned wake-up. Events go through Host::handle, which
 * mostly ends in request_redraw; that posts one redraw event for draw_pass or runs logic_pass when
 * nothing can be seen. Both passes hand the application a Frame, a thin handle onto Host's state.
 * Window changes asked for through it are queued and run after the pass, and an error stored in
 * fail ends the loop.
 */
#include "ui/host/host.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "platform/heap_trim.h"
#include "platform/window_sdl.h"
#include "platform/xft_dpi.h"
#include "ui/host/damage.h"
#include "ui/host/host_textures.h"
#include "ui/host/input_sdl.h"
#include "ui/host/loop_schedule.h"
#include "ui/toolkit/input_feed.h"

namespace tavro::ui {

namespace {

// Three event types of our own: a repaint request with its delay, the loop's redraw
// event (SDL has no paint message) and the exit request.
std::atomic<std::uint32_t> g_events{0};
std::atomic<bool> g_exit_requested{false};

// Registers the three types once, on first use from whichever thread comes first. SDL answers all
// ones when it has no types left, which becomes 0 here, so callers treat 0 as no event. A base of
// 0x8000 gives repaint 0x8000, redraw 0x8001 and exit 0x8002.
std::uint32_t event_base() {
    std::uint32_t t = g_events.load();
    if (t == 0) {
        static std::once_flag once;
        std::call_once(once, [] { g_events = SDL_RegisterEvents(3); });
        t = g_events.load();
    }
    return t == static_cast<std::uint32_t>(-1) ? 0 : t;
}
std::uint32_t repaint_event_type() {
    return event_base();
}
std::uint32_t redraw_event_type() {
    const std::uint32_t b = event_base();
    return b ? b + 1 : 0;
}
std::uint32_t exit_event_type() {
    const std::uint32_t b = event_base();
    return b ? b + 2 : 0;
}

using Clock = std::chrono::steady_clock;

}  // namespace

// Only pushes an event, so the schedule itself is touched by the loop when it handles it. The
// delay travels inside the data1 pointer, clamped to 0..INT32_MAX: -5 ms becomes 0, which means
// redraw now.
void Repainter::after(std::chrono::milliseconds delay) const {
    const std::uint32_t type = repaint_event_type();
    if (type == 0) return;
    SDL_Event ev{};
    ev.type = type;
    ev.user.code = 0;
    const long long ms = std::max<long long>(0, delay.count());
    ev.user.data1 =
        reinterpret_cast<void*>(static_cast<std::intptr_t>(std::min<long long>(ms, INT32_MAX)));
    SDL_PushEvent(&ev);
}

void request_exit() {
    // The flag is set before the event: it holds a request made before SDL is up, while the event
    // wakes a loop that is already asleep.
    g_exit_requested = true;
    if (const std::uint32_t type = exit_event_type(); type != 0 && SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event ev{};
        ev.type = type;
        SDL_PushEvent(&ev);
    }
}

bool exit_requested() {
    return g_exit_requested.load();
}

class Host {
  public:
    SdlVideo video;  // first member: released last
    HostOptions opts;
    SdlWindowPtr window;
    std::unique_ptr<Renderer> renderer;
    ImGuiContext* ctx = nullptr;
    std::unique_ptr<GuiApp> app;
    Clock::time_point started = Clock::now();
    Clock::time_point last_save = Clock::now();

    // Refreshed at the start of each pass, so the effect of a window command shows up in the next
    // one.
    ViewportInfo vp;
    float zoom = 1.0f;
    float desktop_scale = 1.0f;  // Xft.dpi / 96 on X11
    bool keyboard_zoom = false;
    Toolkit tk;
    InputQueue input;
    SdlTextInput text_input;
    SdlCursors cursors;
    Clock::time_point last_pass = Clock::now();
    TextureId font_tex = nullptr;
    // Textures loaded by name through Frame, owned here and freed in the destructor; the font
    // atlas is kept apart in font_tex.
    std::map<std::string, TextureInfo> textures;

    // Handed out as a shared_ptr, so a holder may outlive this Host; the destructor detaches it
    // from the renderer first.
    std::shared_ptr<HostTextures> tex_store;
    // What each frame changes against the one on screen; a frame without damage is
    // neither rasterised nor presented.
    TextureChanges tex_changes;
    DamageTracker damage;
    LoopSchedule sched{Clock::now()};
    bool redraw_posted = false;  // an own redraw event is on its way
    int extra_frames = 0;
    double pass_time = 0;
    std::uint64_t drawn_passes = 0;  // for the fixed-step clock
    bool drawing = false;            // inside a drawn pass
    int pending_close = 0;
    bool close_cancelled = false;
    bool closing = false;
    bool exit_now = false;  // leave the loop at once (exit request, or close while closing)
    bool shown = false;

    // Waiting screenshot receivers, served by the next frame that is rendered.
    std::vector<std::function<void(RgbaImage)>> shots;
    std::vector<std::function<void()>> commands;  // window commands run after the pass

    ~Host() {
        // The application goes first, while the renderer and the ImGui context it may use still
        // exist. Textures need the live renderer, and the renderer goes before the window it was
        // made for. The null checks matter because run_gui can return early with only part of this
        // built.
        app.reset();
        if (tex_store) tex_store->detach();
        if (renderer) {
            for (auto& [n, t] : textures) renderer->destroy_texture(t.id);
            if (font_tex) renderer->destroy_texture(font_tex);
        }
        renderer.reset();
        if (ctx) ImGui::DestroyContext(ctx);
    }

    void update_viewport() {
        SDL_Window* w = window.get();
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(w, &ww, &wh);
        SDL_GetWindowSizeInPixels(w, &pw, &ph);
        const std::uint32_t flags = SDL_GetWindowFlags(w);
        vp.pixel_width = pw;
        vp.pixel_height = ph;
        // Pixels per window unit times the desktop scale. On X11 with a 1920 pixel window, a ratio
        // of 1 and a scale of 1.5, this is 1.5, and at zoom 1 the inner width is 1920 / 1.5 = 1280
        // points.
        vp.native_pixels_per_point = (ww > 0 ? static_cast<float>(pw) / ww : 1.0f) * desktop_scale;
        vp.pixels_per_point = vp.native_pixels_per_point * zoom;
        vp.inner_width = pw / vp.pixels_per_point;
        vp.inner_height = ph / vp.pixels_per_point;
        vp.focused = flags & SDL_WINDOW_INPUT_FOCUS;
        vp.minimized = flags & SDL_WINDOW_MINIMIZED;
        vp.maximized = flags & SDL_WINDOW_MAXIMIZED;
        vp.fullscreen = flags & SDL_WINDOW_FULLSCREEN;
        vp.visible = (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_HIDDEN);
        int x = 0, y = 0;
        SDL_GetWindowPosition(w, &x, &y);
        vp.outer_position = std::make_pair(x, y);
        vp.native_window = native_window_of(w);
    }

    // Window units (SDL's) per toolkit point.
    float units_per_point() const { return desktop_scale * zoom; }

    Status ensure_fonts() {
        // The scale is 0 when the window reports no pixel width; fonts are then baked at 1.
        const float ppp = vp.pixels_per_point > 0 ? vp.pixels_per_point : 1.0f;
        if (font_tex && !tk.fonts.needs_build(ppp)) return {};
        ImGuiIO& io = ImGui::GetIO();
        const AtlasPixels px = bake_fonts(tk.fonts, io, ppp);
        if (font_tex) {
            renderer->destroy_texture(font_tex);
            tex_changes.destroyed(font_tex);
        }
        // Cleared before the new texture is made, so if that fails the destructor does not free
        // the old one a second time.
        font_tex = nullptr;
        auto tex = renderer->create_texture(px.width, px.height, px.rgba);
        if (!tex) return err("font atlas: " + tex.error());
        font_tex = *tex;
        // Damage tracking has to hear of every new atlas, or glyphs drawn from it could pass for
        // the ones on screen.
        tex_changes.created(font_tex, px.width, px.height);
        set_font_texture(io, font_tex);
        // The atlas's baking buffers are gone now; the allocator would keep their pages.
        trim_heap();
        return {};
    }

    bool can_show() const {
        // draw_pass is what shows the window, after its first rendered frame, so the flags of a
        // still hidden window must not hold that frame back.
        if (!shown) return true;  // the first frame shows the window
        const std::uint32_t flags = SDL_GetWindowFlags(window.get());
        return (flags & SDL_WINDOW_SHOWN) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
    }

    // A repaint request: one drawn frame while the window can be seen, else a logic-only
    // pass (at most every 100 ms).
    void request_redraw() {
        const auto r = sched.request_redraw(Clock::now(), can_show());
        // However many requests arrive, only one redraw event is in the queue at a time. The flag
        // is set only if SDL accepted the event, because the loop polls instead of sleeping while
        // it is set.
        if (r.post_redraw && !redraw_posted) {
            SDL_Event ev{};
            ev.type = redraw_event_type();
            redraw_posted = ev.type != 0 && SDL_PushEvent(&ev) > 0;
        }
        if (r.logic_pass) logic_pass();
    }

    // Handles one SDL event.
    void handle(const SDL_Event& ev) {
        if (ev.type == exit_event_type()) {
            exit_now = true;
            return;
        }
        if (ev.type == redraw_event_type()) {
            // Cleared before drawing, so a repaint requested during the pass posts a new event.
            redraw_posted = false;
            draw_pass();
            return;
        }
        if (ev.type == repaint_event_type()) {
            const auto ms = reinterpret_cast<std::intptr_t>(ev.user.data1);
            if (ms <= 0)
                request_redraw();
            else
                sched.request_after(Clock::now(), std::chrono::milliseconds(ms));
            return;
        }
        if (ev.type == SDL_QUIT ||
            (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE)) {
            note_close();
            return;
        }
        // The window system may have lost what the window showed.
        if (ev.type == SDL_WINDOWEVENT) switch (ev.window.event) {
                // These events also go on to the input queue below; here they only make the next
                // frame draw whole.
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                    damage.invalidate();
                    break;
                default:
                    break;
            }
        input.push(translate_sdl_event(ev, units_per_point(), read_clipboard));
        extra_frames = 2;  // let the toolkit settle clicks and hover after input
        request_redraw();
    }

    void note_close() {
        // Queued events are still handled after closing is set, but passes no longer run then, so
        // a further close has to leave the loop directly.
        if (closing) {
            exit_now = true;  // a second close once the first went through
            return;
        }
        // Only counted here: begin_pass moves the count into the viewport, where the application
        // can see it and call cancel_close, and settle_close decides at the end of the pass.
        ++pending_close;
        request_redraw();
    }

    // Close handling of both kinds of pass: a close request that no pass cancelled.
    void settle_close() {
        // Several requests in one pass count as one, and one cancel covers them all.
        if (vp.close_requests > 0 && !close_cancelled) closing = true;
        vp.close_requests = 0;
    }

    void run_commands() {
        // Taken out of the member first, because a close command can reach logic_pass and so this
        // method again, which must not run the same commands twice.
        auto cmds = std::move(commands);
        commands.clear();
        for (auto& c : cmds) c();
        // Another pass lets the application see the changed window or the pending close.
        if (!cmds.empty() || pending_close) request_redraw();
    }

    void after_pass(Frame& f) {
        if (closing) return;  // the loop saves once more on its way out
        // Checked only when a pass runs, so an idle window does not wake up just to save.
        if (Clock::now() - last_save > std::chrono::seconds(30)) {
            app->save(f);
            last_save = Clock::now();
        }
    }

    void begin_pass(bool drawn) {
        // With a fixed step the time depends on drawn passes alone: a step of 0.5 gives 0, 0.5,
        // 1.0 and so on, and a logic pass keeps the last value. Otherwise it is the real time
        // since start.
        if (!opts.fixed_step)
            pass_time = std::chrono::duration<double>(Clock::now() - started).count();
        else if (drawn)
            pass_time = static_cast<double>(drawn_passes++) * *opts.fixed_step;
        update_viewport();
        vp.close_requests = pending_close;
        pending_close = 0;
        close_cancelled = false;
    }

    // The logic alone, without UI or drawing: the window cannot be seen, or a requested
    // frame did not come in time. Input stays queued in the toolkit for the next frame.
    void logic_pass() {
        // app is still null while the creator runs, and a repaint requested from there can lead
        // here.
        if (!app || closing) return;
        // Noted before the application runs, since its logic can request a repaint and come back
        // to this method through request_redraw.
        sched.logic_ran(Clock::now());
        begin_pass(false);
        Frame f(*this);
        app->logic(f);
        settle_close();
        run_commands();
        after_pass(f);
    }

    // One whole frame: fonts, input, logic and UI, then rendering of the damaged part, and window
    // commands last. An error from the fonts or the renderer is stored in fail and ends the loop.
    void draw_pass() {
        if (!app || closing) return;
        const auto t0 = Clock::now();
        double raster_ms = 0;
        sched.frame_drawn();
        // A drawn pass runs the logic too, so it counts as both for the schedule.
        sched.logic_ran(t0);
        begin_pass(true);
        // Must come before ImGui::NewFrame, which needs a built atlas; glyphs cannot be added in
        // the middle of a frame.
        if (auto st = ensure_fonts(); !st) {
            fail = st.error();
            return;
        }
        ImGuiIO& io = ImGui::GetIO();
        // Toolkit coordinates are points: window units divided by the desktop scale
        // and the zoom.
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window.get(), &ww, &wh);
        if (vp.minimized) ww = wh = 0;
        // Size in points times the framebuffer scale gives pixels again: 1920 units at 1.5 are
        // 1280 points, and 1280 * 1.5 = 1920.
        io.DisplaySize = ImVec2(ww / units_per_point(), wh / units_per_point());
        io.DisplayFramebufferScale = ImVec2(vp.pixels_per_point, vp.pixels_per_point);
        // ImGui needs a time step above zero, even when two passes fall on the same clock reading.
        io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(t0 - last_pass).count());
        last_pass = t0;
        std::vector<InputEvent> batch = input.take_frame();
        bool zoomed = false;
        if (keyboard_zoom)
            if (auto z = take_zoom_keys(batch, zoom); z && *z != zoom) {
                zoom = *z;  // fonts and sizes follow from the next pass
                zoomed = true;
            }
        FrameInput in = input.feed(io, std::move(batch), !tk.focus.locked());
        tk.begin_frame(pass_time, std::move(in), vp.pixels_per_point,
                       Rect{{0, 0}, {io.DisplaySize.x, io.DisplaySize.y}});
        ImGui::NewFrame();
        Frame f(*this);
        // Set for both calls, so logic can tell through Frame::drawing whether UI follows in this
        // pass.
        drawing = true;
        app->logic(f);
        app->ui(f);
        drawing = false;
        tk.end_frame();
        ImGui::Render();
        cursors.apply(tk.cursor(), ImGui::GetMouseCursor());
        text_input.update(tk.text_input_rect, units_per_point());
        // Whatever this pass could not finish needs another one: a new zoom, input left in the
        // queue, or fonts to bake, as ensure_fonts has already run for this frame.
        if (zoomed || tk.repaint_wanted() || input.pending() ||
            tk.fonts.needs_build(vp.pixels_per_point))
            request_redraw();
        // Rounded up so the wake-up does not come before its time: 0.0101 s becomes 11 ms, not 10.
        // The cap of one day keeps the conversion to an integer in range.
        if (auto after = tk.repaint_after())
            f.request_repaint_after(std::chrono::milliseconds(
                static_cast<long long>(std::ceil(std::min(*after, 86400.0) * 1000.0))));
        const double ui_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // Logic and UI have both had their chance to cancel by now. A frame that accepts the close
        // is still drawn.
        settle_close();

        ImDrawData* dd = ImGui::GetDrawData();
        if (dd && vp.pixel_width > 0 && vp.pixel_height > 0 && !vp.minimized) {
            Damage dmg =
                damage.compute(*dd, vp.pixel_width, vp.pixel_height, opts.clear_rgb, tex_changes);
            // The first frame has nothing on screen to build on, so it is drawn in full.
            if (!shown) dmg = Damage::whole();
            RgbaImage shot;
            const bool want = !shots.empty();
            const bool check = static_cast<bool>(opts.damage_check);
            auto st = renderer->render(*dd, opts.clear_rgb, dmg, want || check ? &shot : nullptr);
            // The check renders the same draw data again in full and hands over both images, so a
            // region missing from the damage shows up as a difference.
            if (st && check) {
                RgbaImage whole;
                st = renderer->render(*dd, opts.clear_rgb, Damage::whole(), &whole);
                if (st) opts.damage_check(shot, whole, dmg);
            }
            raster_ms = renderer->last_raster_ms();
            if (!st) {
                fail = st.error();
                return;
            }
            if (want) {
                // A failed read-back is the screenshot's failure alone: its receivers get
                // an empty image and the window goes on drawing.
                if (!shot.valid())
                    std::fprintf(stderr, "Tavro: the %s renderer could not read the frame back\n",
                                 renderer->name());
                // Moved out before the calls, so a receiver that asks for another screenshot adds
                // to a fresh list, which gets its own frame below.
                auto receivers = std::move(shots);
                shots.clear();
                for (auto& r : receivers) r(shot);
            }
            // Shown only after the first render, so the window comes up with content.
            if (!shown) {
                SDL_ShowWindow(window.get());
                shown = true;
            }
            // Reached only when rendering succeeded. These two calls go together: they make this
            // frame and its textures the baseline for the next comparison, which would be wrong
            // for a frame that never got out.
            damage.presented();
            tex_changes.shown();
        }
        run_commands();
        // Receivers are still waiting if nothing was rendered, as when minimized, or if they were
        // added meanwhile.
        if (!shots.empty()) request_redraw();
        if (opts.stats) {
            // seconds since start, GUI pass, rasterising, whole frame
            const double total =
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            std::fprintf(opts.stats.get(), "%.3f ui_ms=%.2f raster_ms=%.2f total_ms=%.2f\n",
                         std::chrono::duration<double>(t0 - started).count(), ui_ms, raster_ms,
                         total);
            std::fflush(opts.stats.get());
        }
        // Input sets this to 2, so it leads to three passes: the requested one, then one for each
        // count as it drops to 1 and to 0.
        if (extra_frames > 0) {
            --extra_frames;
            request_redraw();
        }
        after_pass(f);
    }

    // The first fatal error; not empty means the loop stops and run_gui returns it.
    std::string fail;
};

// ---- Frame ----

double Frame::time() const {
    return h_.pass_time;
}
void Frame::request_repaint() {
    h_.request_redraw();
}
void Frame::request_repaint_after(std::chrono::milliseconds d) {
    if (d.count() <= 0) {
        h_.request_redraw();
        return;
    }
    h_.sched.request_after(Clock::now(), d);
}
const ViewportInfo& Frame::viewport() const {
    return h_.vp;
}
void Frame::close() {
    // Takes the same path as the window's close button: counted after this pass and offered to the
    // next, which may still cancel it.
    h_.commands.push_back([&h = h_] { h.note_close(); });
}
void Frame::cancel_close() {
    // Holds for the current pass only, as begin_pass resets it.
    h_.close_cancelled = true;
}
void Frame::set_fullscreen(bool on) {
    h_.commands.push_back([w = h_.window.get(), on] {
        // The desktop variant covers the screen without changing the display mode.
        SDL_SetWindowFullscreen(w, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    });
}
void Frame::set_maximized(bool on) {
    h_.commands.push_back([w = h_.window.get(), on] {
        if (on)
            SDL_MaximizeWindow(w);
        else
            SDL_RestoreWindow(w);
    });
}
void Frame::minimize() {
    h_.commands.push_back([w = h_.window.get()] { SDL_MinimizeWindow(w); });
}
void Frame::restore() {
    h_.commands.push_back([w = h_.window.get()] { SDL_RestoreWindow(w); });
}
void Frame::focus() {
    h_.commands.push_back([w = h_.window.get()] { SDL_RaiseWindow(w); });
}
void Frame::request_attention() {
    h_.commands.push_back([w = h_.window.get()] { SDL_FlashWindow(w, SDL_FLASH_UNTIL_FOCUSED); });
}
void Frame::cancel_attention() {
    h_.commands.push_back([w = h_.window.get()] { SDL_FlashWindow(w, SDL_FLASH_CANCEL); });
}
void Frame::set_icon(const RgbaImage& icon) {
    // The icon is copied into the command, because the caller's image may be gone when it runs.
    h_.commands.push_back([w = h_.window.get(), icon] { set_window_icon(w, icon); });
}
void Frame::set_inner_size(float wp, float hp) {
    auto sz =
        sane_inner_size(std::make_pair(wp, hp), {h_.vp.inner_width, h_.vp.inner_height}, {1, 1});
    // The scale is read when the command runs, so a zoom set in the same pass counts: 800 points
    // at 1.5 become 1200 window units.
    h_.commands.push_back([&h = h_, sz] {
        const float scale = h.units_per_point();
        SDL_SetWindowSize(h.window.get(), static_cast<int>(std::lround(sz.first * scale)),
                          static_cast<int>(std::lround(sz.second * scale)));
    });
}
void Frame::set_outer_position(int x, int y) {
    h_.commands.push_back([w = h_.window.get(), x, y] { SDL_SetWindowPosition(w, x, y); });
}
void Frame::screenshot(std::function<void(RgbaImage)> receiver) {
    // Kept until a frame is rendered; a logic pass does not serve it. The receiver must cope with
    // an empty image.
    if (receiver) h_.shots.push_back(std::move(receiver));
}
float Frame::zoom() const {
    return h_.zoom;
}
void Frame::set_zoom(float z) {
    // Turns away NaN, which std::clamp would let through into every size derived from the zoom.
    if (!(z == z)) return;
    h_.zoom = std::clamp(z, 0.5f, 3.0f);
    h_.request_redraw();
}
void Frame::set_keyboard_zoom(bool on) {
    h_.keyboard_zoom = on;
}
float Frame::pixels_per_point() const {
    return h_.vp.pixels_per_point;
}
Toolkit& Frame::toolkit() const {
    return h_.tk;
}

std::optional<TextureInfo> Frame::load_texture(const std::string& name, const RgbaImage& img) {
    // Checked before the old texture is freed, so an invalid image leaves the name as it was. If
    // creating the new one fails, the name is left without a texture.
    if (!img.valid()) return std::nullopt;
    free_texture(name);
    auto id = h_.renderer->create_texture(img.width, img.height, img.pixels.data());
    if (!id) return std::nullopt;
    TextureInfo t{*id, img.width, img.height};
    h_.textures[name] = t;
    h_.tex_changes.created(*id, img.width, img.height);
    return t;
}
bool Frame::update_texture(const std::string& name, int x, int y, const RgbaImage& part) {
    auto it = h_.textures.find(name);
    if (it == h_.textures.end() || !part.valid()) return false;
    // Recorded before the upload and whatever its result; after a failed upload this costs at most
    // some needless redrawing.
    h_.tex_changes.updated(it->second.id, {x, y, part.width, part.height});
    return h_.renderer
        ->update_texture(it->second.id, x, y, part.width, part.height, part.pixels.data(),
                         part.width * 4)
        .ok();
}
std::optional<TextureInfo> Frame::texture(const std::string& name) const {
    auto it = h_.textures.find(name);
    if (it == h_.textures.end()) return std::nullopt;
    // A copy, whose id goes stale once the name is loaded again or freed.
    return it->second;
}
void Frame::free_texture(const std::string& name) {
    auto it = h_.textures.find(name);
    if (it == h_.textures.end()) return;
    h_.renderer->destroy_texture(it->second.id);
    h_.tex_changes.destroyed(it->second.id);
    h_.textures.erase(it);
}
std::shared_ptr<app::TextureStore> Frame::texture_store() const {
    return h_.tex_store;
}
bool Frame::drawing() const {
    return h_.drawing;
}
ImFont* Frame::font(TextStyle style) const {
    return h_.tk.fonts.get(text_style(style));
}
ImFont* Frame::font(FontFamily family, float size) const {
    return h_.tk.fonts.get({family, size});
}
std::string Frame::gui_memory() const {
    std::size_t n = 0;
    const char* s = ImGui::SaveIniSettingsToMemory(&n);
    // Copied at once, since ImGui owns the buffer and reuses it on the next save.
    return s ? std::string(s, n) : std::string();
}
const char* Frame::renderer_name() const {
    return h_.renderer->name();
}
const char* Frame::renderer_backend() const {
    return h_.renderer->backend();
}

// ---- run ----

Status run_gui(const HostOptions& opts, const AppCreator& creator) {
    Host h;
    // From here on each early return leaves the cleanup to Host's destructor.
    if (!h.video.status()) return h.video.status();
    repaint_event_type();
    h.opts = opts;
    // A zoom that is not finite falls back to 1, and others are held to the same range as in
    // set_zoom.
    h.zoom = std::isfinite(opts.zoom) ? std::clamp(opts.zoom, 0.5f, 3.0f) : 1.0f;
    // SDL gives X11 windows a pixel ratio of 1: the desktop's scale is its Xft.dpi.
    if (const char* drv = SDL_GetCurrentVideoDriver(); drv && std::string_view(drv) == "x11")
        if (auto dpi = platform::read_xft_dpi()) h.desktop_scale = static_cast<float>(*dpi / 96.0);

    h.ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from writing its own settings file; its state comes in through opts.gui_memory
    // and goes out through Frame::gui_memory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    if (!opts.gui_memory.empty())
        ImGui::LoadIniSettingsFromMemory(opts.gui_memory.data(), opts.gui_memory.size());

    const auto size = sane_inner_size(opts.inner_size, opts.default_size, opts.min_size);
    WindowParams params;
    params.title = opts.title;
    params.icon = opts.icon;
    const float upp = h.units_per_point();
    params.width = static_cast<int>(std::lround(size.first * upp));
    params.height = static_cast<int>(std::lround(size.second * upp));
    params.min_width = static_cast<int>(std::lround(opts.min_size.first * upp));
    params.min_height = static_cast<int>(std::lround(opts.min_size.second * upp));
    params.flags = window_flags_for(opts.kind);
    prepare_driver(opts.kind);
    auto win = create_window(params);
    if (!win) return err("pencere olusturulamadi: " + win.error());
    h.window = std::move(*win);
    if (opts.position)
        SDL_SetWindowPosition(h.window.get(), opts.position->first, opts.position->second);
    if (opts.fullscreen)
        SDL_SetWindowFullscreen(h.window.get(), SDL_WINDOW_FULLSCREEN_DESKTOP);
    else if (opts.maximized)
        SDL_MaximizeWindow(h.window.get());

    auto r = make_renderer(opts.kind, opts.force_soft, h.window.get());
    if (!r) return err(r.error());
    h.renderer = std::move(*r);
    // The store gets plain pointers into this Host, which is why the destructor detaches it.
    h.tex_store = std::make_shared<HostTextures>(h.renderer.get(), &h.tex_changes);
    // Input comes from our own SDL translation; copy and paste use the system
    // clipboard, whatever the renderer.
    setup_imgui_io(io);
    install_sdl_clipboard(io);
    // Text input runs only while a text field has the keyboard.
    SDL_StopTextInput();

    // Viewport and font atlas must be ready before the creator runs, as its Frame already gives
    // access to sizes, fonts and textures.
    h.update_viewport();
    if (auto st = h.ensure_fonts(); !st) return st;
    {
        Frame f(h);
        h.app = creator(f);
    }
    if (!h.app) return err("no application");

    // The first frame is drawn at once; then the loop sleeps until an event, a planned
    // wake-up or a redraw deadline.
    h.request_redraw();
    while (!h.closing && !h.exit_now && h.fail.empty()) {
        if (exit_requested()) break;
        SDL_Event ev;
        const auto wait = h.sched.wait_for(Clock::now());
        // With a redraw event queued there is no need to wait. Otherwise sleep until the
        // schedule's next deadline, or without limit if it has none.
        bool got = h.redraw_posted ? SDL_PollEvent(&ev)
                   : wait          ? SDL_WaitEventTimeout(&ev, static_cast<int>(wait->count()))
                                   : SDL_WaitEvent(&ev);
        if (!got && h.redraw_posted) {
            h.redraw_posted = false;  // the event went missing: draw without it
            h.draw_pass();
            continue;
        }
        // Empties the queue before looking at planned wake-ups, so a burst of input is taken in
        // together.
        while (got && !h.exit_now && h.fail.empty()) {
            h.handle(ev);
            got = SDL_PollEvent(&ev);
        }
        if (h.exit_now || !h.fail.empty() || h.closing) break;
        const auto due = h.sched.take_due(Clock::now());
        if (due.repaint) h.request_redraw();
        if (due.logic_pass) h.logic_pass();
    }
    // After a failure the application is neither saved nor told of the exit; on a normal end it
    // gets both, in that order.
    if (!h.fail.empty()) return err(h.fail);
    Frame f(h);
    h.app->save(f);
    h.app->on_exit(f);
    return {};
}

}  // namespace tavro::ui
