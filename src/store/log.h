#pragma once
#include <string_view>

namespace tavro {

// Writes "[store] <message>" and a line break to standard error as one write.
void store_log(std::string_view message);

}  // namespace tavro
