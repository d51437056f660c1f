#pragma once
// Ranking and choice of the GPU adapter (Vulkan physical device) for the window.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tavro {

enum class AdapterType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct AdapterInfo {
    std::string name;
    AdapterType type = AdapterType::Other;
    // Whether it can present to the window's surface; nothing when no surface is given.
    std::optional<bool> can_present;
};

const char* adapter_type_text(AdapterType t);

// Lower is better; nothing = not acceptable.
std::optional<unsigned> adapter_rank(const AdapterInfo& a, bool force_soft);

// Index of the chosen adapter (first of the best rank), or the error text listing
// every adapter. Sets chosen_adapter on the first success in the process.
Result<std::size_t> select_adapter(bool force_soft, const std::vector<AdapterInfo>& adapters);

// "{name} ({type}, Vulkan)" of the first adapter chosen in this process, or empty.
std::string chosen_adapter();

}  // namespace tavro
