/*
 * Ranks every adapter the caller lists and returns the index of the lowest rank, collecting their
 * quoted names on the way so that a failure can show what was found. The first success in the
 * process is also kept as text under a mutex, and chosen_adapter reads it back. Later selections
 * return their own index but leave that text alone.
 */
#include "platform/gpu_adapter.h"

#include <cstdio>
#include <mutex>

namespace tavro {

namespace {
std::mutex g_mu;
std::optional<std::string> g_chosen;

void append_quoted(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}
}  // namespace

const char* adapter_type_text(AdapterType t) {
    switch (t) {
        case AdapterType::IntegratedGpu:
            return "IntegratedGpu";
        case AdapterType::DiscreteGpu:
            return "DiscreteGpu";
        case AdapterType::VirtualGpu:
            return "VirtualGpu";
        case AdapterType::Cpu:
            return "Cpu";
        case AdapterType::Other:
            break;
    }
    return "Other";
}

std::optional<unsigned> adapter_rank(const AdapterInfo& a, bool force_soft) {
    // Only a known false rejects; an unset can_present passes.
    if (a.can_present && !*a.can_present) return std::nullopt;
    const bool software =
        a.type == AdapterType::Cpu || a.name.find("Basic Render") != std::string::npos;
    if (force_soft) return software ? std::optional<unsigned>(0) : std::nullopt;
    // Tested before the type, so a software renderer that reports itself as Other still gets 3,
    // behind the 2 of virtual and unknown adapters.
    if (software) return 3;
    switch (a.type) {
        case AdapterType::IntegratedGpu:
            return 0;
        case AdapterType::DiscreteGpu:
            return 1;
        default:
            return 2;
    }
}

Result<std::size_t> select_adapter(bool force_soft, const std::vector<AdapterInfo>& adapters) {
    std::optional<std::size_t> best;
    unsigned best_rank = 0;
    std::string list = "[";
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const auto& a = adapters[i];
        // Strictly less keeps the earliest of equals: ranks 1, 0, 0 choose index 1.
        if (auto r = adapter_rank(a, force_soft); r && (!best || *r < best_rank)) {
            best = i;
            best_rank = *r;
        }
        if (i) list += ", ";
        append_quoted(list, a.name + " (" + adapter_type_text(a.type) + ")");
    }
    list += "]";
    if (!best)
        return err(std::string("uygun Vulkan adaptoru yok (force_soft=") +
                   (force_soft ? "true" : "false") + "); bulunanlar: " + list);
    const auto& a = adapters[*best];
    std::lock_guard lk(g_mu);
    if (!g_chosen) g_chosen = a.name + " (" + adapter_type_text(a.type) + ", Vulkan)";
    return *best;
}

std::string chosen_adapter() {
    std::lock_guard lk(g_mu);
    return g_chosen.value_or(std::string());
}

}  // namespace tavro
