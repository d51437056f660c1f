/*
 * Runs the interface's window loop, in which SDL events become queued toolkit input and a pass
 * through the application happens only when something has asked for one. run_gui sets up a Host,
 * then alternates between draining events into Host::handle and calling Host::run_pass. A Frame is
 * a thin handle on that Host: its window changes are queued and run near the end of a pass, while
 * its repaint requests alter the fields from which the loop decides how long to sleep. Repainter
 * reaches the same loop by posting an SDL event.
 */
#include "ui/host.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "platform/window_sdl.h"
#include "platform/xft_dpi.h"
#include "ui/input_feed.h"
#include "ui/input_sdl.h"

namespace tavro::ui {

namespace {

// Zero means not registered yet; SDL hands out user event types from a much higher range, so no
// registered type is mistaken for it.
std::atomic<std::uint32_t> g_repaint_event{0};

// Threads that arrive together wait in call_once until the single registration is done, so the
// second load sees its result. A failed registration is stored too and is not tried again.
std::uint32_t repaint_event_type() {
    std::uint32_t t = g_repaint_event.load();
    if (t == 0) {
        static std::once_flag once;
        std::call_once(once, [] { g_repaint_event = SDL_RegisterEvents(1); });
        t = g_repaint_event.load();
    }
    return t;
}

using Clock = std::chrono::steady_clock;

}  // namespace

// The delay travels as an integer inside the data1 pointer, so there is nothing to allocate or
// free. Negative delays become 0, and long ones are cut to what 32 bits hold. Pushing the event
// also wakes a loop that is blocked in SDL_WaitEvent.
void Repainter::after(std::chrono::milliseconds delay) const {
    const std::uint32_t type = repaint_event_type();
    // SDL_RegisterEvents returns -1 when no types are left; the request is then dropped.
    if (type == 0 || type == static_cast<std::uint32_t>(-1)) return;
    SDL_Event ev{};
    ev.type = type;
    ev.user.code = 0;
    const long long ms = std::max<long long>(0, delay.count());
    ev.user.data1 =
        reinterpret_cast<void*>(static_cast<std::intptr_t>(std::min<long long>(ms, INT32_MAX)));
    SDL_PushEvent(&ev);
}

// The state of one running window, shared by run_gui, the passes and every Frame. Members are
// destroyed in reverse order, so the window goes before the video subsystem it belongs to.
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
    std::map<std::string, TextureInfo> textures;

    bool redraw = true;
    // Passes still owed after the latest input; each pass uses up one and asks for another redraw.
    int extra_frames = 0;
    // The earliest planned wake-up. Whoever sets it keeps the sooner time, and the loop clears it
    // once it is due.
    std::optional<Clock::time_point> wake_at;
    // Close requests counted since the last pass took them over into vp.close_requests.
    int pending_close = 0;
    bool close_cancelled = false;
    bool closing = false;
    bool shown = false;
    // Screenshot receivers waiting for a rendered frame; a pass that draws nothing leaves them
    // here.
    std::vector<std::function<void(RgbaImage)>> shots;
    std::vector<std::function<void()>> commands;  // window commands run after the pass

    // The application goes first, while the renderer and the ImGui context still exist. Textures
    // must be destroyed through the renderer, so they go before it.
    ~Host() {
        app.reset();
        if (renderer) {
            for (auto& [n, t] : textures) renderer->destroy_texture(t.id);
            if (font_tex) renderer->destroy_texture(font_tex);
        }
        renderer.reset();
        if (ctx) ImGui::DestroyContext(ctx);
    }

    // Derives the scales from the window's present state. With 1200 units over 1200 pixels, a
    // desktop scale of 1.5 and a zoom of 1, there are 1.5 pixels per point and inner_width is 800
    // points.
    void update_viewport() {
        SDL_Window* w = window.get();
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(w, &ww, &wh);
        SDL_GetWindowSizeInPixels(w, &pw, &ph);
        const std::uint32_t flags = SDL_GetWindowFlags(w);
        vp.pixel_width = pw;
        vp.pixel_height = ph;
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
    }

    // Window units (SDL's) per toolkit point.
    float units_per_point() const { return desktop_scale * zoom; }

    // Bakes the atlas again only when the scale or the wanted fonts call for it. The renderer and
    // the ImGui context must exist already.
    Status ensure_fonts() {
        const float ppp = vp.pixels_per_point > 0 ? vp.pixels_per_point : 1.0f;
        if (font_tex && !tk.fonts.needs_build(ppp)) return {};
        ImGuiIO& io = ImGui::GetIO();
        const AtlasPixels px = bake_fonts(tk.fonts, io, ppp);
        if (font_tex) renderer->destroy_texture(font_tex);
        // Cleared before the new texture is made: if that fails, ~Host must not destroy the old
        // one a second time.
        font_tex = nullptr;
        auto tex = renderer->create_texture(px.width, px.height, px.rgba);
        if (!tex) return err("font atlas: " + tex.error());
        font_tex = *tex;
        set_font_texture(io, font_tex);
        return {};
    }

    // Handles one SDL event; marks a redraw when the GUI should see it.
    void handle(const SDL_Event& ev) {
        if (ev.type == repaint_event_type()) {
            const auto ms = reinterpret_cast<std::intptr_t>(ev.user.data1);
            if (ms <= 0) {
                redraw = true;
            } else {
                // The delay counts from the moment the event is handled, not from when it was
                // posted.
                const auto at = Clock::now() + std::chrono::milliseconds(ms);
                if (!wake_at || at < *wake_at) wake_at = at;
            }
            return;
        }
        if (ev.type == SDL_QUIT) {
            note_close();
            return;
        }
        if (ev.type == SDL_WINDOWEVENT) {
            // SDL may follow the close of the last window with SDL_QUIT, so one click can count
            // twice. That does no harm, as run_pass only tests whether the count is above zero.
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                note_close();
                return;
            }
        }
        input.push(translate_sdl_event(ev, units_per_point(), read_clipboard));
        redraw = true;
        extra_frames = 2;  // let the toolkit settle clicks and hover after input
    }

    // Only counts the request; the next pass shows it to the application, which may cancel it.
    // Once closing is decided, further requests mean nothing.
    void note_close() {
        if (closing) return;
        ++pending_close;
        redraw = true;
    }

    void run_pass() {
        const auto t0 = Clock::now();
        double raster_ms = 0;
        // Cleared before any work, so that a request made during the pass survives and brings
        // another one.
        redraw = false;
        update_viewport();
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
        io.DisplaySize = ImVec2(ww / units_per_point(), wh / units_per_point());
        io.DisplayFramebufferScale = ImVec2(vp.pixels_per_point, vp.pixels_per_point);
        // ImGui needs a time step above zero, even if two passes read the same clock value.
        io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(t0 - last_pass).count());
        last_pass = t0;
        std::vector<InputEvent> batch = input.take_frame();
        if (keyboard_zoom)
            if (auto z = take_zoom_keys(batch, zoom); z && *z != zoom) {
                zoom = *z;  // fonts and sizes follow from the next pass
                redraw = true;
            }
        FrameInput in = input.feed(io, std::move(batch));
        // The count moves into the viewport for this pass alone; requests that come later belong
        // to the next one.
        vp.close_requests = pending_close;
        pending_close = 0;
        close_cancelled = false;
        tk.begin_frame(std::chrono::duration<double>(t0 - started).count(), std::move(in),
                       vp.pixels_per_point, Rect{{0, 0}, {io.DisplaySize.x, io.DisplaySize.y}});
        ImGui::NewFrame();
        Frame f(*this);
        app->logic(f);
        app->ui(f);
        tk.end_frame();
        ImGui::Render();
        cursors.apply(tk.cursor(), ImGui::GetMouseCursor());
        text_input.update(tk.text_input_rect, units_per_point());
        // Fonts are baked only at the start of a pass, so an atlas that has to be rebuilt needs
        // another pass.
        if (tk.repaint_wanted() || input.pending() || tk.fonts.needs_build(vp.pixels_per_point))
            redraw = true;
        // Rounded up, since 0.4 ms cut down to 0 would mean an immediate repaint. The limit of one
        // day keeps the conversion to an integer in range.
        if (auto after = tk.repaint_after())
            f.request_repaint_after(std::chrono::milliseconds(
                static_cast<long long>(std::ceil(std::min(*after, 86400.0) * 1000.0))));
        const double ui_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // Decided after logic and ui have both run, so either of them can keep the window open
        // with cancel_close.
        if (vp.close_requests > 0 && !close_cancelled) closing = true;
        vp.close_requests = 0;

        ImDrawData* dd = ImGui::GetDrawData();
        if (dd && vp.pixel_width > 0 && vp.pixel_height > 0 && !vp.minimized) {
            RgbaImage shot;
            const bool want = !shots.empty();
            auto st = renderer->render(*dd, opts.clear_rgb, want ? &shot : nullptr);
            raster_ms = renderer->last_raster_ms();
            if (!st) {
                fail = st.error();
                return;
            }
            if (want) {
                // Moved out before the calls, so a receiver that asks for another screenshot adds
                // to the emptied member and not to the vector being walked.
                auto receivers = std::move(shots);
                shots.clear();
                for (auto& r : receivers) r(shot);
            }
            // The window is shown once its first frame has been rendered, rather than empty.
            if (!shown) {
                SDL_ShowWindow(window.get());
                shown = true;
            }
        }
        auto cmds = std::move(commands);
        commands.clear();
        for (auto& c : cmds) c();
        if (opts.stats) {
            // seconds since start, GUI pass, rasterising, whole frame
            const double total =
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            std::fprintf(opts.stats.get(), "%.3f ui_ms=%.2f raster_ms=%.2f total_ms=%.2f\n",
                         std::chrono::duration<double>(t0 - started).count(), ui_ms, raster_ms,
                         total);
            std::fflush(opts.stats.get());
        }
        // Commands may have changed the window, shots may still wait for a drawn frame, and a
        // close queued by Frame::close has only now been counted; each needs another pass.
        if (!cmds.empty() || !shots.empty() || pending_close) redraw = true;
        // Input sets the counter to 2 along with redraw: the first pass leaves 1, the second
        // leaves 0, and the third asks for no more, so an event gets three passes.
        if (extra_frames > 0) {
            --extra_frames;
            redraw = true;
        }
        // Checked only when a pass runs, so an idle window does not wake up to save. While closing
        // it is skipped, because run_gui saves after the loop.
        if (!closing && Clock::now() - last_save > std::chrono::seconds(30)) {
            app->save(f);
            last_save = Clock::now();
        }
    }

    std::string fail;
};

// ---- Frame ----

double Frame::time() const {
    return std::chrono::duration<double>(Clock::now() - h_.started).count();
}
void Frame::request_repaint() {
    h_.redraw = true;
}
void Frame::request_repaint_after(std::chrono::milliseconds d) {
    if (d.count() <= 0) {
        h_.redraw = true;
        return;
    }
    // Tested before the addition, which could otherwise overflow the clock's time point.
    if (d > std::chrono::hours(24 * 365)) return;  // beyond any clock: no wake-up planned
    const auto at = Clock::now() + d;
    if (!h_.wake_at || at < *h_.wake_at) h_.wake_at = at;
}
const ViewportInfo& Frame::viewport() const {
    return h_.vp;
}
// Takes the same route as the window's own close button, so the next pass can still cancel it.
void Frame::close() {
    h_.commands.push_back([&h = h_] { h.note_close(); });
}
// Counts only from within logic or ui, as run_pass resets the flag just before them.
void Frame::cancel_close() {
    h_.close_cancelled = true;
}
// The command holds the window pointer and not the Frame: one queued while the application is
// being created runs in the first pass, when that Frame is gone.
void Frame::set_fullscreen(bool on) {
    h_.commands.push_back([w = h_.window.get(), on] {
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
// The image is copied into the command, since the caller's may not live until it runs.
void Frame::set_icon(const RgbaImage& icon) {
    h_.commands.push_back([w = h_.window.get(), icon] { set_window_icon(w, icon); });
}
// Takes points. The scale is read when the command runs, so a zoom set later in the same pass
// still counts: 800 by 600 at a scale of 1.5 becomes 1200 by 900 window units.
void Frame::set_inner_size(float wp, float hp) {
    auto sz =
        sane_inner_size(std::make_pair(wp, hp), {h_.vp.inner_width, h_.vp.inner_height}, {1, 1});
    h_.commands.push_back([&h = h_, sz] {
        const float scale = h.units_per_point();
        SDL_SetWindowSize(h.window.get(), static_cast<int>(std::lround(sz.first * scale)),
                          static_cast<int>(std::lround(sz.second * scale)));
    });
}
// In SDL's window units, like vp.outer_position, and so not scaled as set_inner_size is.
void Frame::set_outer_position(int x, int y) {
    h_.commands.push_back([w = h_.window.get(), x, y] { SDL_SetWindowPosition(w, x, y); });
}
// A request made during ui is answered by the render of that same pass, if it draws. An empty
// function is refused because calling it would throw.
void Frame::screenshot(std::function<void(RgbaImage)> receiver) {
    if (receiver) h_.shots.push_back(std::move(receiver));
}
float Frame::zoom() const {
    return h_.zoom;
}
void Frame::set_zoom(float z) {
    // Only NaN differs from itself; std::clamp would let it through into every size.
    if (!(z == z)) return;
    h_.zoom = std::clamp(z, 0.5f, 3.0f);
    h_.redraw = true;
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
    if (!img.valid()) return std::nullopt;
    // The old texture of that name goes first, so if creation fails the name has none. An invalid
    // image returns earlier and leaves the old one in place.
    free_texture(name);
    auto id = h_.renderer->create_texture(img.width, img.height, img.pixels.data());
    if (!id) return std::nullopt;
    TextureInfo t{*id, img.width, img.height};
    h_.textures[name] = t;
    return t;
}
bool Frame::update_texture(const std::string& name, int x, int y, const RgbaImage& part) {
    auto it = h_.textures.find(name);
    if (it == h_.textures.end() || !part.valid()) return false;
    return h_.renderer
        ->update_texture(it->second.id, x, y, part.width, part.height, part.pixels.data(),
                         part.width * 4)
        .ok();
}
std::optional<TextureInfo> Frame::texture(const std::string& name) const {
    auto it = h_.textures.find(name);
    if (it == h_.textures.end()) return std::nullopt;
    return it->second;
}
// Copies of the TextureInfo handed out earlier keep an id that is no longer valid. An unknown name
// does nothing, which lets load_texture call this without a check.
void Frame::free_texture(const std::string& name) {
    auto it = h_.textures.find(name);
    if (it == h_.textures.end()) return;
    h_.renderer->destroy_texture(it->second.id);
    h_.textures.erase(it);
}
ImFont* Frame::font(TextStyle style) const {
    return h_.tk.fonts.get(text_style(style));
}
ImFont* Frame::font(FontFamily family, float size) const {
    return h_.tk.fonts.get({family, size});
}
// ImGui owns the returned buffer, hence the copy. The text is what run_gui loads again through
// opts.gui_memory.
std::string Frame::gui_memory() const {
    std::size_t n = 0;
    const char* s = ImGui::SaveIniSettingsToMemory(&n);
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
    // Each early return below unwinds through ~Host, which copes with a missing window, renderer
    // or application.
    Host h;
    if (!h.video.status()) return h.video.status();
    repaint_event_type();
    h.opts = opts;
    h.zoom = std::isfinite(opts.zoom) ? std::clamp(opts.zoom, 0.5f, 3.0f) : 1.0f;
    // SDL gives X11 windows a pixel ratio of 1: the desktop's scale is its Xft.dpi.
    if (const char* drv = SDL_GetCurrentVideoDriver(); drv && std::string_view(drv) == "x11")
        if (auto dpi = platform::read_xft_dpi()) h.desktop_scale = static_cast<float>(*dpi / 96.0);

    h.ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without file names ImGui writes no files of its own; its settings travel through gui_memory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    if (!opts.gui_memory.empty())
        ImGui::LoadIniSettingsFromMemory(opts.gui_memory.data(), opts.gui_memory.size());

    const auto size = sane_inner_size(opts.inner_size, opts.default_size, opts.min_size);
    WindowParams params;
    params.title = opts.title;
    params.icon = opts.icon;
    // Option sizes are points while SDL wants window units, so the minimum size is scaled as well.
    const float upp = h.units_per_point();
    params.width = static_cast<int>(std::lround(size.first * upp));
    params.height = static_cast<int>(std::lround(size.second * upp));
    params.min_width = static_cast<int>(std::lround(opts.min_size.first * upp));
    params.min_height = static_cast<int>(std::lround(opts.min_size.second * upp));
    params.flags = window_flags_for(opts.kind);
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
    // Input comes from our own SDL translation; copy and paste use the system
    // clipboard, whatever the renderer.
    setup_imgui_io(io);
    install_sdl_clipboard(io);
    // Text input runs only while a text field has the keyboard.
    SDL_StopTextInput();

    // Fonts need the pixel scale, and the creator's Frame reads the viewport, so both are ready
    // before the application is built.
    h.update_viewport();
    if (auto st = h.ensure_fonts(); !st) return st;
    {
        Frame f(h);
        h.app = creator(f);
    }
    if (!h.app) return err("no application");

    // With a redraw pending, events are only polled; otherwise the loop sleeps until an event or
    // the planned wake-up.
    while (!h.closing) {
        SDL_Event ev;
        bool got;
        if (h.redraw) {
            got = SDL_PollEvent(&ev);
        } else {
            int timeout = -1;
            if (h.wake_at) {
                // The cast drops fractions, so 0.6 ms would become 0 and the loop would spin until
                // the deadline; adding 1 makes it wait 1 ms.
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*h.wake_at - Clock::now())
                        .count() +
                    1;
                // A wait cut short at one hour is harmless: with no redraw due, the loop comes
                // round and computes the rest.
                timeout = static_cast<int>(std::clamp<long long>(left, 0, 3600 * 1000));
            }
            got = timeout < 0 ? SDL_WaitEvent(&ev) : SDL_WaitEventTimeout(&ev, timeout);
        }
        // Empties the whole queue first, so a burst of events shares a single pass.
        while (got) {
            h.handle(ev);
            got = SDL_PollEvent(&ev);
        }
        if (h.wake_at && Clock::now() >= *h.wake_at) {
            h.wake_at.reset();
            h.redraw = true;
        }
        if (!h.redraw) continue;
        // Hidden or minimised: keep the logic going, at most every 100 ms.
        h.update_viewport();
        h.run_pass();
        if (!h.fail.empty()) return err(h.fail);
        // A pass without drawing has nothing to slow it down, so steady redraw requests are turned
        // into a wake-up 100 ms away.
        if (h.vp.minimized && h.redraw) {
            h.redraw = false;
            const auto at = Clock::now() + std::chrono::milliseconds(100);
            if (!h.wake_at || at < *h.wake_at) h.wake_at = at;
        }
    }
    // Reached only by an ordinary close, as a failed pass has already returned its error.
    Frame f(h);
    h.app->save(f);
    h.app->on_exit(f);
    return {};
}

}  // namespace tavro::ui
