/*
 * Maps the requested renderer name to a backend and, when that backend fails, starts the program
 * again with the next one. The fallback state travels in the arguments: each relaunch passes the
 * new name together with "--renderer-auto", which choose_renderer in the new process reads to keep
 * the chain going. plan_relaunch only computes the next step, while relaunch_with_next_renderer
 * acts on it and never returns. The name first chosen is kept for the whole process behind a
 * mutex.
 */
#include "startup/renderer_choice.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/fatal.h"
#include "core/self_exe.h"
#include "startup/launch_parse.h"

extern char** environ;

namespace tavro {

namespace {

std::mutex g_mu;
std::optional<std::string> g_active;

bool is_renderer_arg(const std::string& a) {
    return a.size() >= 11 && a.compare(0, 11, "--renderer=") == 0;
}

}  // namespace

RendererChoice choose_renderer(const std::optional<std::string>& renderer,
                               const std::vector<std::string>& args) {
    RendererChoice c;
    // Without a request the fallback is on. An explicit name turns it off unless "--renderer-auto"
    // is present, so a user's own choice is not replaced silently.
    if (!renderer) {
        c.requested = kRendererVulkan;
        c.auto_fallback = true;
    } else {
        c.requested = *renderer;
        for (const auto& a : args)
            if (a == "--renderer-auto") c.auto_fallback = true;
    }
    if (c.requested == kRendererOpenGL) {
        c.kind = RendererKind::OpenGL;
        c.name = kRendererOpenGL;
    } else if (c.requested == kRendererWarp) {
        // Same backend as vulk, but restricted to CPU adapters.
        c.kind = RendererKind::Vulkan;
        c.force_soft = true;
        c.name = kRendererWarp;
    } else if (c.requested == kRendererSoft) {
        c.kind = RendererKind::Software;
        c.name = kRendererSoft;
    } else {
        // An unknown name also ends up here; `requested` keeps the text as given, while `name`
        // says what is really used.
        c.kind = RendererKind::Vulkan;
        c.name = kRendererVulkan;
    }
    std::lock_guard lk(g_mu);
    if (!g_active) g_active = c.name;
    return c;
}

std::string active_renderer() {
    std::lock_guard lk(g_mu);
    return g_active.value_or(std::string());
}

std::optional<RelaunchPlan> plan_relaunch(bool auto_fallback,
                                          const std::vector<std::string>& args) {
    std::string current = kRendererVulkan;
    // Searched from the end because the last renderer option wins in parse_launch_options too.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (!is_renderer_arg(*it)) continue;
        // The prefix has 11 characters and each known name 4, so any other length cannot be in the
        // chain.
        if (it->size() != 15) return std::nullopt;
        current = ascii_lower(std::string_view(*it).substr(11));
        break;
    }
    RelaunchPlan plan;
    if (current == kRendererVulkan || current == kRendererWarp)
        plan.next = kRendererOpenGL;
    else if (current == kRendererOpenGL)
        plan.next = kRendererSoft;
    else
        return std::nullopt;
    if (!auto_fallback) return std::nullopt;
    // The old renderer options are removed so that they do not pile up over several relaunches. In
    // automatic mode "--fps --renderer=opgl" becomes "--fps --renderer=soft --renderer-auto".
    for (const auto& a : args)
        if (!is_renderer_arg(a) && a != "--renderer-auto") plan.args.push_back(a);
    plan.args.push_back("--renderer=" + plan.next);
    plan.args.push_back("--renderer-auto");
    return plan;
}

std::string relaunch_log_line(const std::string& message, const std::string& next) {
    return message + "; " + next + " ile yeniden baslatildi\n";
}

void relaunch_with_next_renderer(const std::string& message, bool auto_fallback,
                                 const std::vector<std::string>& args) {
    auto plan = plan_relaunch(auto_fallback, args);
    if (plan) {
        if (SelfExePath exe = self_exe_path()) {
            // These pointers refer to the strings in `exe` and `plan`, which must stay alive and
            // unchanged until the spawn returns. The list has to end with a null pointer.
            std::vector<char*> argv;
            argv.push_back(exe.path.data());
            for (auto& a : plan->args) argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            // The argument vector goes to the new process as it is: no shell, no quoting.
            if (::posix_spawn(&pid, kSelfExeLink, nullptr, nullptr, argv.data(), environ) == 0) {
                // Logged only once the new process exists; a log that cannot be opened does not
                // stop the handover.
                const std::string path = fatal_log_path();
                if (!path.empty()) {
                    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                    if (fd >= 0) {
                        const std::string line = relaunch_log_line(message, plan->next);
                        ssize_t w = ::write(fd, line.data(), line.size());
                        (void)w;
                        ::close(fd);
                    }
                }
                // _Exit does not flush the stdio buffers, so pending output would be lost without
                // this.
                std::fflush(stdout);
                std::fflush(stderr);
                std::_Exit(0);
            }
        }
    }
    // Reached when the chain has ended, the fallback is off, the executable path is unknown or the
    // spawn failed.
    report_fatal(message);
    std::_Exit(1);
}

}  // namespace tavro
