// The program entry: the process-wide set-ups that must come before any thread exists
// (libcurl's) and before SDL (Xlib's threads and error handlers, which SDL would replace if
// set later), then start-up, then the end of the process without static destructors, since
// threads such as the watchdog still run.
#include <string>
#include <vector>

#include "platform/https.h"
#include "platform/x11_display.h"
#include "startup/run.h"
#include "ui/host/app_host.h"

int main(int argc, char** argv) {
    tavro::https_global_init();
    tavro::platform::x11_init();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    tavro::run(args, [](tavro::ui::Frame& f, std::shared_ptr<tavro::Store> store,
                        tavro::LaunchOptions opts) {
        return tavro::ui::create_app(f, std::move(store), std::move(opts));
    });
    tavro::end_process(0);
}
