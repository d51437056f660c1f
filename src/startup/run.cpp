#include "startup/run.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/window_sdl.h"
#include "startup/launch_options.h"
#include "startup/panic.h"
#include "startup/renderer_choice.h"
#include "ui/host.h"
#include "ui/iconart.h"

namespace tavro {

namespace {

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

}  // namespace

void run(const std::vector<std::string>& args, const AppFactory& make_app) {
    install_panic_hook();
    install_fatal_message_box();
    LaunchOptions opts = parse_launch_options(args);
    const RendererChoice choice = choose_renderer(opts.renderer, args);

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

    Status st;
    if (forced_to_fail(choice.name))
        st = err("forced failure (TAVRO_FAIL_RENDERER)");
    else
        st = ui::run_gui(host, [&](ui::Frame& f) { return make_app(f, std::move(opts)); });
    if (st) return;
    const std::string label = choice.kind == RendererKind::Software ? "soft" : choice.requested;
    relaunch_with_next_renderer("Tavro hata (" + label + "): " + st.error(), choice.auto_fallback,
                                args);
}

}  // namespace tavro
