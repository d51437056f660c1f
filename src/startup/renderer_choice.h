#pragma once
// Which renderer draws the interface, and the relaunch with the next one in the chain
// vulk (or warp) -> opgl -> soft when a renderer fails in automatic mode.
#include <optional>
#include <string>
#include <vector>

#include "platform/renderer.h"

namespace tavro {

inline constexpr const char* kRendererVulkan = "vulk";
inline constexpr const char* kRendererWarp = "warp";
inline constexpr const char* kRendererOpenGL = "opgl";
inline constexpr const char* kRendererSoft = "soft";

struct RendererChoice {
    RendererKind kind = RendererKind::Vulkan;
    bool force_soft = false;  // only CPU adapters are acceptable
    std::string name;         // one of the four names
    bool auto_fallback = false;
    std::string requested;  // the requested text, for error messages
};

// Also sets active_renderer (first call only).
RendererChoice choose_renderer(const std::optional<std::string>& renderer,
                               const std::vector<std::string>& args);

// The renderer name chosen in this process, or empty before the choice.
std::string active_renderer();

struct RelaunchPlan {
    std::string next;               // renderer name of the new process
    std::vector<std::string> args;  // its arguments, program path excluded
};

// What the relaunch would start, or nothing when the failure is final.
std::optional<RelaunchPlan> plan_relaunch(bool auto_fallback, const std::vector<std::string>& args);

// Starts this executable again with the next renderer and exits 0, or reports the
// message as fatal and exits 1.
[[noreturn]] void relaunch_with_next_renderer(const std::string& message, bool auto_fallback,
                                              const std::vector<std::string>& args);

// The line appended to the log after a successful relaunch.
std::string relaunch_log_line(const std::string& message, const std::string& next);

}  // namespace tavro
