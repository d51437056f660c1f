#include <string>
#include <vector>

#include "platform/https.h"
#include "startup/run.h"
#include "ui/test_scene.h"

int main(int argc, char** argv) {
    // libcurl's global set-up is not thread-safe: it runs before any thread exists.
    tavro::https_global_init();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // Until the application core exists, the window shows the renderer test scene.
    tavro::run(args, [](tavro::ui::Frame& f, tavro::LaunchOptions opts) {
        return tavro::ui::make_test_scene_app(f, opts.shot.value_or(std::string()));
    });
    return 0;
}
