#pragma once
#include <string>
namespace tavro {
// Placeholder until the pairing engine provides it.
inline std::string open_mode_password() {
    return std::string(6, '0');
}
}  // namespace tavro
