#pragma once
// The temporary directory as this system reports it: $TMPDIR when it is set and not
// empty, else /tmp. The diagnostic logs live there, and "Open log folder" opens it.
#include <string>

namespace tavro::platform {

// Never empty; no trailing slash is added or removed.
std::string temp_directory();

}  // namespace tavro::platform
