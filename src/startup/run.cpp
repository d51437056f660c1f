#include "startup/run.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "app/app.h"
#include "app/update_apply.h"
#include "core/exit_work.h"
#include "core/fatal.h"
#include "core/self_exe.h"
#include "platform/exit_signals.h"
#include "platform/temp_dir.h"
#include "platform/window_sdl.h"
#include "startup/isolated_home.h"
#include "startup/launch_parse.h"
#include "startup/panic.h"
#include "startup/renderer_choice.h"
#include "startup/window_restore.h"
#include "store/location.h"
#include "store/settings_save.h"
#include "store/window_tracking.h"
#include "ui/art/iconart.h"
#include "ui/host/host.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tavro {

namespace {

std::mutex g_store_mu;
std::shared_ptr<Store> g_store;

bool forced_to_fail(const std::string& name) {
    const char* env = std::getenv("TAVRO_FAIL_RENDERER");
    if (!env) return false;
    std::string_view list(env);
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// TAVRO_HOME as the process found it, put back before anything starts a new process.
class HomeVariable {
  public:
    HomeVariable() {
        if (const char* v = std::getenv("TAVRO_HOME")) original_ = v;
    }
    bool point_at(const std::filesystem::path& dir) {
        return ::setenv("TAVRO_HOME", dir.c_str(), 1) == 0;
    }
    void restore() const {
        if (original_)
            ::setenv("TAVRO_HOME", original_->c_str(), 1);
        else
            ::unsetenv("TAVRO_HOME");
    }

  private:
    std::optional<std::string> original_;
};

// The window record restored into the host's options (normal runs only).
void restore_window(const std::shared_ptr<Store>& store, ui::HostOptions& host) {
    auto rec = read_window_record(store);
    if (!rec) return;
    const auto settings = read_settings(KvStorage{store});
    std::optional<float> scale;
    if (settings) scale = std::isnan(settings->scale) ? 0.9f : settings->scale;
    std::optional<ScreenRect> screen;
    if (auto vs = virtual_screen()) screen = ScreenRect{vs->x, vs->y, vs->w, vs->h};
    auto p = placement_from_record(*rec, scale, screen);
    if (!p) return;
    host.inner_size = p->inner_size_points;
    host.maximized = p->maximized;
    // The software window restores full screen too; the GPU renderers' runner never did.
    host.fullscreen = host.kind == RendererKind::Software && rec->fullscreen;
    if (p->position_points)
        host.position =
            std::make_pair(static_cast<int>(std::lround(p->position_points->first * host.zoom)),
                           static_cast<int>(std::lround(p->position_points->second * host.zoom)));
}

}  // namespace

std::shared_ptr<Store> global_store() {
    std::lock_guard lk(g_store_mu);
    return g_store;
}

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();  // _exit skips the check that would run at exit
#endif
    ::_exit(code);
}

void run(const std::vector<std::string>& args, const AppFactory& make_app) {
    // 1-3. Panic hook, options, renderer.
    install_panic_hook();
    install_fatal_message_box();
    LaunchOptions opts = parse_launch_options(args);
    const RendererChoice choice = choose_renderer(opts.renderer, args);
    // What an install killed midway left beside the executable.
    if (SelfExePath exe = self_exe_path()) remove_stale_update_copies(exe.path);

    // Without a display the window would be invisible: stop here, nothing to undo yet.
    SdlVideo video;
    // The report names the program itself (its box is captioned and its copy on standard
    // error prefixed "Tavro"), so the message does not.
    if (!video.status()) fatal_stop(video.status().error());
    if (auto st = require_real_display(); !st) fatal_stop(st.error());
    platform::install_exit_signals([] { ui::request_exit(); });

    // 4, 5. Window options; the mode.
    ui::HostOptions host;
    host.kind = choice.kind;
    host.force_soft = choice.force_soft;
    host.title = "Tavro";
    host.icon = render_app_icon(64, 0.0f);
    host.inner_size = opts.size;
    if (choice.kind == RendererKind::Software) {
        // Created, or emptied when it exists; no file and no report when that fails.
        if (const char* path = std::getenv("TAVRO_SOFT_STATS"); path && *path)
            if (std::FILE* f = std::fopen(path, "w")) host.stats.reset(f, &std::fclose);
    }
    const bool normal = !opts.size && !opts.shot;
    // A screenshot of the sample data is a picture of one moment, the same in every run;
    // a benchmark run and a run on the network keep the real clock.
    if (opts.shot && !opts.bench && preview_requested(opts)) host.fixed_step = 0.1;

    // 6, 7. Isolated home.
    HomeVariable home;
    std::optional<std::filesystem::path> iso;
    if (!normal) {
        // A temporary directory that does not exist (or is no directory) leaves the run
        // without an isolated home, on the real data directory.
        iso = make_isolated_home(data_dir(), platform::temp_directory());
        if (iso && !home.point_at(*iso)) {
            remove_isolated_home(*iso);
            throw std::runtime_error("TAVRO_HOME could not be set");
        }
    }

    // 8. The shared store.
    {
        std::lock_guard lk(g_store_mu);
        g_store = store_open(data_dir());
    }
    std::shared_ptr<Store> store = global_store();

    // The exit work: flush (the exit hook's flush has done the work), remove the isolated
    // home, give TAVRO_HOME back. It runs when the window has closed, before a relaunch,
    // and from the self-update before it starts the new version.
    add_exit_work([store, iso, home] {
        store_flush(*store, kExitFlushTimeout);
        if (iso) remove_isolated_home(*iso);
        home.restore();
    });

    // 9. Window record and GUI memory, in normal runs.
    if (normal) {
        enable_window_tracking();
        if (auto s = read_settings(KvStorage{store}))
            host.zoom = std::isnan(s->scale) ? 0.9f : std::clamp(s->scale, 0.9f, 1.3f);
        restore_window(store, host);
        if (auto mem = app::load_gui_memory(*store)) host.gui_memory = std::move(mem->ini);
    }

    Status st;
    if (forced_to_fail(choice.name))
        st = err("forced failure (TAVRO_FAIL_RENDERER)");
    else
        st = ui::run_gui(host, [&](ui::Frame& f) {
            return make_app(f, normal ? store : nullptr, std::move(opts));
        });

    run_exit_work();
    if (st) return;
    const std::string label = choice.kind == RendererKind::Software ? "soft" : choice.requested;
    relaunch_with_next_renderer("Tavro hata (" + label + "): " + st.error(), choice.auto_fallback,
                                args);
}

}  // namespace tavro
