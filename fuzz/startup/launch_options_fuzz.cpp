// The command line as start-up reads it: the options parser, and the relaunch with the
// next renderer, which must carry every other option to the new process unchanged. The
// input is the argument list, each argument ended by a 0 byte (as in argv).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "startup/launch_parse.h"
#include "startup/renderer_choice.h"

namespace {

using tavro::LaunchOptions;

bool same_size(const LaunchOptions& a, const LaunchOptions& b) {
    if (a.size.has_value() != b.size.has_value()) return false;
    // Bit for bit: NaN stays NaN.
    return !a.size || (std::memcmp(&a.size->first, &b.size->first, sizeof(float)) == 0 &&
                       std::memcmp(&a.size->second, &b.size->second, sizeof(float)) == 0);
}

// Every field but the renderer.
bool same_but_renderer(const LaunchOptions& a, const LaunchOptions& b) {
    return a.demo == b.demo && a.demo_update == b.demo_update && a.demo_confirm == b.demo_confirm &&
           a.bench == b.bench && a.fps == b.fps && a.theme_dark == b.theme_dark &&
           a.lang == b.lang && a.nav_open == b.nav_open && a.page == b.page && a.state == b.state &&
           a.shot == b.shot && same_size(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty() && args.size() < 256) {
        const std::size_t end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const LaunchOptions o = tavro::parse_launch_options(args);
    if (o.renderer)
        for (char c : *o.renderer)
            if (c >= 'A' && c <= 'Z') std::abort();
    if (o.demo_update && !o.demo) std::abort();
    if (o.demo_confirm && !o.demo) std::abort();

    // Saying it all twice changes nothing: the last of each option counts.
    std::vector<std::string> twice = args;
    twice.insert(twice.end(), args.begin(), args.end());
    const LaunchOptions again = tavro::parse_launch_options(twice);
    if (!same_but_renderer(o, again) || o.renderer != again.renderer) std::abort();

    for (bool automatic : {false, true}) {
        const auto plan = tavro::plan_relaunch(automatic, args);
        if (!plan) continue;
        if (!automatic) std::abort();
        if (plan->next != tavro::kRendererOpenGL && plan->next != tavro::kRendererSoft)
            std::abort();
        const LaunchOptions next = tavro::parse_launch_options(plan->args);
        if (!same_but_renderer(o, next) || next.renderer != plan->next) std::abort();
        if (plan->args.size() < 2 || plan->args.back() != "--renderer-auto") std::abort();
    }
    return 0;
}
